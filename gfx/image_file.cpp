/*
 * Reads whole files into memory under a size limit, decodes them into images, and writes encoded
 * images through replacement files. Each file reader here goes through image_file_read, which
 * refuses data that is too large or that the stream reports as damaged. png_read_memory appends
 * the text of a side file named after the image before png_build_chain uses it. The file buffer is
 * freed after decoding whether or not decoding succeeded. Failures either set the image error
 * message or print to the console.
 */
#include "gfx/image_file.h"

#include <algorithm>
#include <cstring>

#include "core/alloc.h"
#include "core/vfs.h"
#include "gfx/image_message.h"
#include "gfx/image_png.h"
#include "gfx/image_pnm.h"
#include "core/message_log.h"

namespace {

// Appends the whole of a text file to *text (from the allocator).
void append_side_file(const char* name, char** text)
{
    size_t size;
    uint8_t* side = image_file_read(name, &size);
    // A missing side file leaves the text unchanged.
    if (!side) return;
    size_t had = *text ? strlen(*text) : 0;
    // had + size + 1 leaves room for the old text, the new bytes and the terminator.
    char* joined = static_cast<char*>(alloc_check_realloc(*text, had + size + 1));
    if (!joined) fatal_out_of_memory();
    memcpy(joined + had, side, size);
    joined[had + size] = 0;
    *text = joined;
    alloc_check_free(side);
}

int write_file(const char* name, const uint8_t* data, size_t size)
{
    vfs_stream* out = vfs_open_replacement(name);
    if (!out) {
        console_printf("Can't write '%.900s'", name);
        return 0;
    }
    // After a short write the replacement is abandoned and not committed.
    if (vfs_write(out, data, size) != size) {
        vfs_abandon_replacement(out, name);
        console_printf("Error writing '%.900s'", name);
        return 0;
    }
    // The commit itself can also fail; that is reported with the same message.
    if (vfs_commit_replacement(out, name)) return 1;
    console_printf("Error writing '%.900s'", name);
    return 0;
}
// The whole file, or null with "Can't open" as the last error.
uint8_t* read_for_decoding(const char* name, size_t* size)
{
    uint8_t* data = image_file_read(name, size);
    if (!data) image_set_error("Can't open '%.900s'", name);
    return data;
}
} // namespace

uint8_t* image_file_read(const char* name, size_t* size, size_t limit)
{
    vfs_stream* in = vfs_open(name, "rb");
    if (!in) return nullptr;
    // A plain file or member tells its size at once: one past the limit is
    // refused before any byte is read. Gzip data is counted as it comes.
    int64_t known = vfs_known_size(in);
    size_t capacity = 65536, used = 0;
    // A size known to exceed the limit allocates nothing and goes straight to the too-large path.
    uint8_t* data = known > int64_t(limit) ? nullptr : static_cast<uint8_t*>(xmalloc(capacity));
    while (data) {
        if (used == capacity) {
            // Growth stops once capacity passes the limit: with limit 100000, 65536 doubles to
            // 131072, and a full 131072 is refused.
            if (capacity > limit) {
                alloc_check_free(data);
                data = nullptr;
                break;
            }
            capacity *= 2;
            data = static_cast<uint8_t*>(alloc_check_realloc(data, capacity));
            if (!data) fatal_out_of_memory();
        }
        // Each read asks for at most 1 MiB, which keeps the request within an int.
        int want = int(std::min<size_t>(capacity - used, 1 << 20));
        int got = vfs_read(in, data + used, want);
        if (got <= 0) break;
        used += size_t(got);
    }
    // Capacity can grow past the limit, so the byte count is checked as well: a 120000-byte file
    // fits in 131072 but is refused here under limit 100000.
    if (data && used > limit) {
        alloc_check_free(data);
        data = nullptr;
    }
    if (!data) {
        vfs_close(in);
        image_set_error("File too large: '%.900s'", name);
        console_printf("File too large: '%.200s' holds more than the %zu bytes its kind may have", name, limit);
        return nullptr;
    }
    // Damaged data (reported by the stream) must not decode as a whole file.
    int damaged = vfs_error(in);
    vfs_close(in);
    // A damaged stream gives null without setting an error message here.
    if (damaged) {
        alloc_check_free(data);
        return nullptr;
    }
    *size = used;
    // An empty file still returns a buffer, with size 0.
    return data;
}

int png_read_memory(const char* name, const uint8_t* data, size_t size, uint8_t** pixels, int* width, int* height,
                    int* bytes_per_pixel, char** text)
{
    char* t = nullptr;
    if (!png_decode(name, data, size, pixels, width, height, bytes_per_pixel, &t)) return 0;
    char info[1100];
    // "%.1000s" keeps the side file's name within info.
    snprintf(info, sizeof info, "%.1000s.info", name);
    append_side_file(info, &t);
    // The chain is built from the image's own text with the side file's text appended.
    png_build_chain(name, t, pixels, width, height, *bytes_per_pixel);
    // The caller takes ownership of the text when it asks for it; otherwise the text is freed
    // here.
    if (text)
        *text = t;
    else
        alloc_check_free(t);
    return 1;
}

int png_read(const char* name, uint8_t** pixels, int* width, int* height, int* bytes_per_pixel, char** text)
{
    size_t size;
    uint8_t* data = read_for_decoding(name, &size);
    if (!data) return 0;
    int ok = png_read_memory(name, data, size, pixels, width, height, bytes_per_pixel, text);
    alloc_check_free(data);
    return ok;
}

uint8_t* pgm_read(const char* name, int* width, int* height)
{
    size_t size;
    uint8_t* data = read_for_decoding(name, &size);
    if (!data) return nullptr;
    image_source src = image_source_make(data, size, name);
    uint8_t* grey = nullptr;
    int ok = pgm_decode(&src, &grey, width, height);
    alloc_check_free(data);
    return ok ? grey : nullptr;
}

uint16_t* image_read_png_gray16(const char* name, int* width, int* height)
{
    size_t size;
    uint8_t* data = read_for_decoding(name, &size);
    if (!data) return nullptr;
    uint16_t* samples = nullptr;
    int ok = png_decode_gray16(name, data, size, &samples, width, height);
    alloc_check_free(data);
    return ok ? samples : nullptr;
}

namespace {
// Writes an encoder's result (null when encoding failed) and frees it.
int write_encoded(const char* name, uint8_t* png, size_t size)
{
    if (!png) {
        // Null means the encoder failed, and its reason is taken from image_last_error.
        console_printf("Can't write '%.900s': %s", name, image_last_error());
        return 0;
    }
    int ok = write_file(name, png, size);
    alloc_check_free(png);
    return ok;
}
} // namespace

int image_write_png_gray16(const char* name, const uint16_t* samples, int width, int height)
{
    size_t size = 0;
    uint8_t* png = png_encode_gray16(samples, width, height, &size);
    return write_encoded(name, png, size);
}

int image_write_png_rgb(const char* name, const uint8_t* samples, int width, int height)
{
    size_t size = 0;
    uint8_t* png = png_encode_rgb(samples, width, height, &size);
    return write_encoded(name, png, size);
}
