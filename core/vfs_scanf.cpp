// The system's scanf engine over a stream, with one byte of lookahead.
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/vfs.h"

namespace {

// A scanf-like reader over a vfs_stream: vfs_scanf_args walks the format, reading bytes through
// next and pushing back at most one byte through unget into the stream's lookahead, so the byte
// that ends a field is left for the next read. consumed counts the bytes this call took, net of
// pushbacks, for "%n". It handles %d %i %o %x %X %f %s %c %[ %n and %% with "*" suppression, a
// width, and h, l, L or q modifiers, storing integers as int32_t or int16_t and reals as float,
// double or long double. The result is the number of fields stored, or -1 when input ended before
// the first field or a literal byte did not match.
constexpr int no_char = -2;          // nothing read yet
// Stands for no width; width digits stop growing at this value so a long width cannot overflow.
constexpr int unlimited_width = 1000000;

struct scan_source {
    vfs_stream* stream;
    int32_t consumed; // bytes taken by this call, for "%n"
};

int next(scan_source* src)
{
    int c = vfs_getc(src->stream);
    // Only real bytes are counted; end of input leaves consumed unchanged.
    if (c >= 0) src->consumed++;
    return c;
}

// Leaves c for the next read of any kind.
void unget(scan_source* src, int c)
{
    // Negative values, meaning end of input or no_char after a width ran out, are not pushed back,
    // so consumed is never decremented for them.
    if (c < 0) return;
    src->stream->lookahead = c;
    src->consumed--;
}

int skip_space(scan_source* src)
{
    int c = next(src);
    while (c >= 0 && isspace(c)) c = next(src);
    return c;
}

int digit_value(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 is above every base used, so any other byte ends a number.
    return 99;
}

// The bytes of one "%[" set; returns the format after its "]", or null when
// the format ends inside the set.
const char* parse_set(const char* p, bool in_set[256])
{
    bool negate = false;
    if (*p == '^') {
        negate = true;
        p++;
    }
    memset(in_set, 0, 256);
    // A "]" right after "[" or "[^" is a member of the set, not its end.
    if (*p == ']') {
        in_set[']'] = true;
        p++;
    }
    for (; *p && *p != ']'; p++) {
        unsigned char lo = static_cast<unsigned char>(*p);
        // "a-z" marks a through z; a "-" at the start, at the end or before "]" is a member
        // itself, and a range whose end is below its start marks nothing.
        if (p[1] == '-' && p[2] && p[2] != ']') {
            unsigned char hi = static_cast<unsigned char>(p[2]);
            for (int c = lo; c <= hi; c++) in_set[c] = true;
            p += 2;
        } else {
            in_set[lo] = true;
        }
    }
    if (!*p) return nullptr;
    if (negate)
        for (int c = 0; c < 256; c++) in_set[c] = !in_set[c];
    return p + 1;
}

} // namespace

int vfs_scanf_args(vfs_stream* stream, const char* format, ...)
{
    scan_source src{stream, 0};
    va_list args;
    va_start(args, format);
    int count = 0;
    const char* p = format;
    while (*p) {
        unsigned char f = static_cast<unsigned char>(*p);
        // Whitespace in the format matches any amount of input space, none included.
        if (isspace(f)) {
            unget(&src, skip_space(&src));
            p++;
            continue;
        }
        if (f != '%') {
            int c = next(&src);
            if (c != f) {
                unget(&src, c);
                // A literal byte that does not match makes the call return -1, even after fields
                // were stored.
                count = -1;
                goto done;
            }
            p++;
            continue;
        }
        p++;
        bool suppress = false;
        if (*p == '*') {
            suppress = true;
            p++;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            if (width < unlimited_width) width = width * 10 + (*p - '0');
            p++;
        }
        bool half = false;
        int longs = 0;
        // h selects 16-bit storage; integers ignore l, L and q and are stored as 32 bits, while %f
        // uses them to choose double or long double.
        for (;; p++) {
            if (*p == 'h') half = true;
            else if (*p == 'l') longs++;
            else if (*p == 'L' || *p == 'q') longs = 2;
            else break;
        }
        char conversion = *p;
        // A format that ends right after "%" stops the scan.
        if (!conversion) goto done;
        p++;
        // A width of 0 means no limit.
        int limit = width > 0 ? width : unlimited_width;
        switch (conversion) {
        case '%': {
            int c = next(&src);
            if (c != '%') {
                unget(&src, c);
                if (c < 0 && count == 0) count = -1;
                goto done;
            }
            break;
        }
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X': {
            int base = conversion == 'd' ? 10 : conversion == 'i' ? 0 : conversion == 'o' ? 8 : 16;
            int c = skip_space(&src);
            if (c < 0) {
                // Input ended before the field: -1 only when nothing was stored yet, otherwise the
                // count so far.
                if (count == 0) count = -1;
                goto done;
            }
            int used = 0;
            bool negative = false, any_digit = false;
            // Accepts c and reads the next byte while the width allows.
            auto accept = [&] {
                used++;
                // Once the width is used up, c becomes no_char instead of a new read, so the byte
                // after the field stays unread and unget has nothing to push back.
                c = used < limit ? next(&src) : no_char;
            };
            if (c == '+' || c == '-') {
                negative = c == '-';
                accept();
            }
            // "%i" reads "0x1A" as 26 and "017" as 15; the lone "0" counts as a digit, so "0x"
            // followed by no hex digit stores 0.
            if ((base == 0 || base == 16) && c == '0') {
                any_digit = true;
                accept();
                if (c == 'x' || c == 'X') {
                    base = 16;
                    accept();
                } else if (base == 0) {
                    base = 8;
                }
            }
            if (base == 0) base = 10;
            // Hex and octal digits wrap modulo 2^64 and are stored modulo
            // 2^32 (bit patterns); a decimal "%d" outside the int32 range is
            // refused: a count of 4294967299 must not read as 3.
            uint64_t value = 0;
            bool too_big = false;
            while (c >= 0 && digit_value(c) < base) {
                value = value * uint64_t(base) + uint64_t(digit_value(c));
                // too_big stays set once the value passes 2^32, and only %d checks it.
                if (value > (uint64_t(1) << 32)) too_big = true;
                any_digit = true;
                accept();
            }
            unget(&src, c);
            if (!any_digit) goto done;
            // "-2147483648" is 2^31 with negative set, so it is kept and stores INT32_MIN, while
            // "2147483648" is refused with its digits consumed; with h the check is skipped and
            // the value is stored modulo 2^16.
            if (conversion == 'd' && !half && (too_big || value > (negative ? uint64_t(1) << 31 : uint64_t(INT32_MAX))))
                goto done;
            // Negating in uint64_t and then truncating gives the two's-complement bit pattern.
            if (negative) value = 0 - value;
            if (!suppress) {
                if (half)
                    *va_arg(args, int16_t*) = int16_t(uint16_t(value));
                else
                    *va_arg(args, int32_t*) = int32_t(uint32_t(value));
                count++;
            }
            break;
        }
        case 'f': {
            int c = skip_space(&src);
            if (c < 0) {
                if (count == 0) count = -1;
                goto done;
            }
            if (width == 1) {
                unget(&src, c);
                goto done;
            }
            char text[128];
            int n = 0, used = 0;
            bool any_digit = false, point = false;
            auto accept = [&] {
                // Bytes past the 127th are consumed but not kept, so only the first 127 reach the
                // strto* call.
                if (n < int(sizeof text) - 1) text[n++] = char(c);
                used++;
                c = used < limit ? next(&src) : no_char;
            };
            if (c == '+' || c == '-') accept();
            // At most one "." is taken, so a second one ends the number; an exponent is taken only
            // after a digit, so ".e5" is not a number.
            while (c >= 0 && (isdigit(c) || (c == '.' && !point))) {
                if (c == '.') point = true;
                else any_digit = true;
                accept();
            }
            if (any_digit && (c == 'e' || c == 'E')) {
                accept();
                if (c == '+' || c == '-') accept();
                while (c >= 0 && isdigit(c)) accept();
            }
            unget(&src, c);
            // A sign or "." with no digits ends the scan without storing.
            if (!any_digit) goto done;
            text[n] = 0;
            if (!suppress) {
                // A number too large for its type would be stored as
                // infinity: refused like a "%d" that does not fit.
                if (longs >= 2) {
                    long double v = strtold(text, nullptr);
                    if (!std::isfinite(v)) goto done;
                    *va_arg(args, long double*) = v;
                } else if (longs == 1) {
                    double v = strtod(text, nullptr);
                    if (!std::isfinite(v)) goto done;
                    *va_arg(args, double*) = v;
                } else {
                    float v = strtof(text, nullptr);
                    if (!std::isfinite(v)) goto done;
                    *va_arg(args, float*) = v;
                }
                count++;
            }
            break;
        }
        case 's': {
            int c = skip_space(&src);
            if (c < 0) {
                if (count == 0) count = -1;
                goto done;
            }
            char* out = suppress ? nullptr : va_arg(args, char*);
            int used = 0;
            // skip_space left a non-space byte in c, so at least one byte is stored before the
            // terminator.
            while (c >= 0 && !isspace(c)) {
                if (out) out[used] = char(c);
                used++;
                c = used < limit ? next(&src) : no_char;
            }
            unget(&src, c);
            if (out) {
                out[used] = 0;
                count++;
            }
            break;
        }
        case 'c': {
            // %c skips no whitespace and writes no terminator; the width gives the byte count, 1
            // by default, and a short read at end of input still counts.
            int want = width > 0 ? width : 1;
            char* out = suppress ? nullptr : va_arg(args, char*);
            int used = 0;
            while (used < want) {
                int c = next(&src);
                if (c < 0) break;
                if (out) out[used] = char(c);
                used++;
            }
            if (used == 0) {
                if (count == 0) count = -1;
                goto done;
            }
            if (out) count++;
            break;
        }
        case '[': {
            bool in_set[256];
            p = parse_set(p, in_set);
            if (!p) goto done;
            // %[ skips no leading whitespace.
            int c = next(&src);
            if (c < 0) {
                if (count == 0) count = -1;
                goto done;
            }
            char* out = suppress ? nullptr : va_arg(args, char*);
            int used = 0;
            while (c >= 0 && in_set[c]) {
                if (out) out[used] = char(c);
                used++;
                c = used < limit ? next(&src) : no_char;
            }
            unget(&src, c);
            // When no byte matches, the scan ends without storing.
            if (used == 0) goto done;
            // A suppressed set ends the scan: the comment idiom
            // " %1[#]%*[^\n]" rests on it.
            if (!out) goto done;
            out[used] = 0;
            count++;
            break;
        }
        case 'n':
            if (!suppress) {
                // %n stores the bytes consumed so far and does not add to the count.
                if (half)
                    *va_arg(args, int16_t*) = int16_t(src.consumed);
                else
                    *va_arg(args, int32_t*) = src.consumed;
            }
            break;
        default:
            // Any other conversion character ends the scan.
            goto done;
        }
    }
done:
    va_end(args);
    return count;
}
