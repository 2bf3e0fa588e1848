/*
 * Synthesises each rider slot's engine sound by granular playback: a sound table keyed by engine
 * speed (rows) and load (columns) holds recorded cycles, and at each firing four grains from the
 * cells around the current speed and load are restarted with bilinear weights.
 * engine_sound_synthesise mixes those grains with delayed taps of its own float ring, then writes
 * the new stretch as unsigned bytes into a looping voice of the same ring size.
 * update_engine_sounds runs this per slot each frame, rebuilding a record through
 * setup_engine_sound whenever its rider changes, and then sets volume, rate and pan from the
 * listener. The built-in tables are made lazily by build_builtins and share one linked list with
 * loaded tables, whose samples live in a cache of recordings. engine_sounds_free releases all of
 * it, after which the next lookup builds the built-ins again.
 */
#include "ui/engine_sound.h"

#include <ode/ode.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/alloc.h"
#include "core/array.h"
#include "core/game_state.h"
#include "game/race_reset.h"
#include "core/util.h"
#include "core/vfs.h"
#include "physics/physics_tic.h"
#include "physics/physics_world.h"
#include "physics/rider.h"
#include "physics/rider_access.h"
#include "physics/setup.h"
#include "platform/vesk_audio.h"
#include "script/script_sound.h"
#include "core/message_log.h"
#include "ui/settings.h"

// One record per slot, indexed like rider_table in update_engine_sounds.
engine_sound engine_sounds[engine_slot_count];
// Starts at the origin with its right axis along +x; engine_voice_placement pans against that
// axis.
sound_listener_record sound_listener = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
// When null, update_engine_sounds uses a factor of 1 and the rate stays at the sample rate.
float (*doppler_factor_hook)(const float position[3], const float velocity[3]);
int32_t sound_listener_follows_view = 1;

namespace {

constexpr int builtin_samples = 1024;
constexpr double pi = 3.14159265358979323846;

// Per-class defaults copied by engine_sound_use_template; the three pipe fields go to
// set_pipe_shape.
struct engine_template {
    const char* table;
    float firing_factor;
    float low_torque, high_torque;
    float min_rpm;
    float pipe_length, pipe_spread, pipe_reflection;
};

const engine_template four_stroke = {"default_four_stroke", 0.5f, -2.5f, 2.5f, 1000, 5, pipe_default_spread, -0.85f};
const engine_template two_stroke = {"default_two_stroke", 1.0f, -3.5f, 3.5f, 1000, 1.75f, 0.3f, -0.75f};
const engine_template fifty = {"default_two_stroke", 1.0f, -3.5f, 1.5f, 1000, 1.75f, 0.3f, -0.75f};

// The built-in tables (1 row, 2 columns) and the loaded ones, in one list.
sound_table* tables;
// First index picks the table (0 four-stroke, 1 two-stroke), second the column: 0 is the
// quarter-amplitude copy, 1 the full shape.
float builtin_cells[2][2][builtin_samples];

struct recording {
    char* name;
    float* samples;
    int32_t count;
};
// Cells keep each recording's samples pointer, not the record, so those buffers must outlive every
// table using them.
growable_array recordings;  // of recording

// The bytes of one frame's new samples on their way to the voice.
uint8_t frame_bytes[engine_write_max];

// d runs from 0 at the first sample to exactly 1 at the last (i / 1023); column 0 is column 1 at a
// quarter of its amplitude, and the new table goes on the front of the list.
sound_table* builtin_table(const char* name, float (*sample)(double d), float (*cells)[builtin_samples])
{
    for (int i = 0; i < builtin_samples; i++) {
        double d = i / double(builtin_samples - 1);
        cells[1][i] = sample(d);
        cells[0][i] = cells[1][i] * 0.25f;
    }
    auto* t = static_cast<sound_table*>(xmalloc(sizeof(sound_table)));
    auto* c = static_cast<sound_cell*>(xmalloc(sizeof(sound_cell) * 2));
    for (int k = 0; k < 2; k++) c[k] = {cells[k], builtin_samples, 1, nullptr, 0, 0.0f, float(k)};
    size_t n = strlen(name) + 1;
    t->name = static_cast<char*>(xmalloc(n));
    memcpy(t->name, name, n);
    t->cells = c;
    t->rows = 1;
    t->columns = 2;
    t->next = tables;
    tables = t;
    return t;
}

float four_stroke_sample(double d)
{
    // A decaying burst over the first quarter (sin(16πd) gives two periods, damped linearly to
    // zero at d = 0.25) over a rectified-sine ripple e in -0.25..0.25 that lasts the whole cycle.
    double e = (std::fabs(std::sin(3 * pi * d + 0.5246)) - 0.5) * 0.5;
    return float(d < 0.25 ? (1 - 4 * d) * std::sin(16 * pi * d) + e : e);
}

float two_stroke_sample(double d)
{
    // One sine period over the first quarter, damped to zero by d = 0.25, then silence.
    return float(d < 0.25 ? (1 - 4 * d) * std::sin(8 * pi * d) : 0.0);
}

void build_builtins()
{
    // A non-null list means the built-ins already exist; engine_sounds_free empties it, so the
    // next call builds them and the recordings cache again.
    if (tables) return;
    builtin_table("default_two_stroke", two_stroke_sample, builtin_cells[1]);
    builtin_table("default_four_stroke", four_stroke_sample, builtin_cells[0]);
    array_init(&recordings, sizeof(recording));
}

// Exact name match; loaded tables are pushed on the front, so the newest of any same-named entries
// wins.
sound_table* table_named(const char* name)
{
    for (sound_table* t = tables; t; t = t->next)
        if (!strcmp(t->name, name)) return t;
    return nullptr;
}

// Samples are not freed here: they belong to the recordings cache or the static built-in cells. A
// table refused at its header has no cells, and one refused later still has no name.
void free_table(sound_table* t)
{
    if (!t) return;
    if (t->cells)
        for (int32_t i = 0; i < t->rows * t->columns; i++) alloc_check_free(t->cells[i].remap);
    alloc_check_free(t->cells);
    alloc_check_free(t->name);
    alloc_check_free(t);
}

// A headerless s16le mono recording, read whole and cached by name; null
// when it can't be read, is empty or is too long.
const recording* recording_find(const char* name)
{
    // A cached name returns its record without reopening the file.
    recording* items = array_items<recording>(&recordings);
    for (int32_t i = 0; i < recordings.count; i++)
        if (!strcmp(items[i].name, name)) return &items[i];
    vfs_stream* in = vfs_open(name, "rb");
    if (!in) return nullptr;
    growable_array samples;
    array_init(&samples, sizeof(float));
    uint8_t block[4096];
    // carry holds a pending low byte, -1 when none; an odd final byte is dropped.
    int got, carry = -1, ok = 1;
    while (ok && (got = vfs_read(in, block, sizeof block)) > 0) {
        for (int i = 0; i < got && ok; i++) {
            if (carry < 0) {
                carry = block[i];
                continue;
            }
            // Little-endian, low byte first: bytes 0x00 0x80 give -32768, so -1.0; bytes 0xFF 0x7F
            // give 32767, just under 1.0.
            float v = float(int16_t(uint16_t(carry | (block[i] << 8)))) / 32768.0f;
            carry = -1;
            // Reaching recording_samples_max, or a failed push, stops the read and the whole
            // recording is refused.
            ok = samples.count < recording_samples_max && array_push(&samples, &v);
        }
    }
    ok = ok && !vfs_error(in) && samples.count > 0;
    vfs_close(in);
    if (!ok) {
        array_free(&samples);
        return nullptr;
    }
    recording rec;
    size_t n = strlen(name) + 1;
    rec.name = static_cast<char*>(xmalloc(n));
    memcpy(rec.name, name, n);
    rec.count = samples.count;
    // The cache takes the buffer and frees it only in engine_sounds_free.
    rec.samples = static_cast<float*>(array_detach(&samples));
    if (!array_push(&recordings, &rec)) fatal_out_of_memory();
    return &array_items<recording>(&recordings)[recordings.count - 1];
}

// Reads a SOUNDTABLE file; null after its messages.
sound_table* table_load(const char* name)
{
    // Format: "SOUNDTABLE rows columns", the row keys, the column keys, then per cell in row-major
    // order a remap list ended by -1, a cycle count and a recording file name.
    vfs_stream* in = vfs_open(name, "r");
    if (!in) {
        console_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    sound_table* t = static_cast<sound_table*>(xmalloc(sizeof(sound_table)));
    memset(t, 0, sizeof *t);
    int32_t rows = 0, columns = 0;
    // The product is taken in 64 bits so a huge header cannot wrap before the cell limit is
    // checked.
    int ok = vfs_scanf(in, " SOUNDTABLE %d %d", &rows, &columns) == 2 && rows >= 1 && columns >= 1 &&
             int64_t(rows) * columns <= sound_table_cells_max;
    if (ok) {
        t->rows = rows;
        t->columns = columns;
        t->cells = static_cast<sound_cell*>(xmalloc(sizeof(sound_cell) * size_t(rows * columns)));
        memset(t->cells, 0, sizeof(sound_cell) * size_t(rows * columns));
    }
    // Keys: rows then columns, each strictly ascending.
    float previous = 0;
    for (int32_t i = 0; ok && i < rows; i++) {
        float key;
        ok = vfs_scanf(in, "%f", &key) == 1 && (i == 0 || key > previous);
        // Each row key is stored in every cell of its row and each column key in every cell of its
        // column; last_key_at_most reads them from the first column and the first row.
        for (int32_t c = 0; ok && c < columns; c++) t->cells[i * columns + c].row_key = key;
        previous = key;
    }
    for (int32_t j = 0; ok && j < columns; j++) {
        float key;
        ok = vfs_scanf(in, "%f", &key) == 1 && (j == 0 || key > previous);
        for (int32_t r = 0; ok && r < rows; r++) t->cells[r * columns + j].column_key = key;
        previous = key;
    }
    growable_array remap;
    array_init(&remap, sizeof(int32_t));
    for (int32_t r = 0; ok && r < rows; r++)
        for (int32_t c = 0; ok && c < columns; c++) {
            sound_cell* cell = &t->cells[r * columns + c];
            remap.count = 0;
            for (;;) {
                int32_t v;
                // The remap list length is capped at sound_table_cells_max.
                if (vfs_scanf(in, "%d", &v) != 1 || remap.count >= sound_table_cells_max) {
                    console_printf("(%d, %d) Bad remap entry", r, c);
                    ok = 0;
                    break;
                }
                // -1 ends the list; an empty list leaves the cell without a remap, so firings play
                // cycles in order.
                if (v == -1) break;
                array_push(&remap, &v);
            }
            // This leaves only the column loop; the row loop then stops on ok.
            if (!ok) break;
            float cycles = 0;
            char file[1024];
            file[0] = 0;
            const recording* rec = nullptr;
            // The cycle count must lie in 1..recording_samples_max and is truncated to an integer
            // below, so 2.7 becomes 2.
            if (vfs_scanf(in, "%f %1023s", &cycles, file) == 2 && cycles >= 1 && cycles <= float(recording_samples_max))
                rec = recording_find(file);
            if (!rec) {
                console_printf("(%d, %d) Error reading '%.512s'", r, c, file);
                ok = 0;
                break;
            }
            cell->samples = rec->samples;
            cell->count = rec->count;
            cell->cycles = int32_t(cycles);
            if (remap.count) {
                cell->remap = static_cast<int32_t*>(xmalloc(sizeof(int32_t) * size_t(remap.count)));
                memcpy(cell->remap, remap.items, sizeof(int32_t) * size_t(remap.count));
                cell->remap_count = remap.count;
            }
        }
    array_free(&remap);
    ok = ok && !vfs_error(in);
    vfs_close(in);
    if (!ok) {
        console_printf("Error reading '%.512s'", name);
        free_table(t);
        return nullptr;
    }
    // The name is set only on success, so a failed file is never found by table_named and is read
    // again, with its messages, on every lookup.
    size_t n = strlen(name) + 1;
    t->name = static_cast<char*>(xmalloc(n));
    memcpy(t->name, name, n);
    t->next = tables;
    tables = t;
    return t;
}

// "word" followed by a blank or the end: the rest after it, else null.
const char* key_word(const char* line, const char* word)
{
    // With word "bias": "bias 1 2" gives " 1 2", while "biased" gives null.
    size_t n = strlen(word);
    if (strncmp(line, word, n) != 0) return nullptr;
    if (line[n] && !isspace(static_cast<unsigned char>(line[n]))) return nullptr;
    return line + n;
}

// Reads up to engine_list_max numbers, stopping at the first non-number or non-finite one; it may
// return 0, which setup_engine_sound replaces with the one-entry default.
int read_list(const char* text, float* out)
{
    int count = 0;
    while (count < engine_list_max) {
        char* end;
        float v = strtof(text, &end);
        if (end == text || !std::isfinite(v)) break;
        out[count++] = v;
        text = end;
    }
    return count;
}

// Replaces the name's extension (from the last "." after the last "/")
// with ".braap"; 0 when it has none.
int braap_name(const char* name, char* out, size_t size)
{
    // The dot must be in the file part: "bikes/cr250.png" gives "bikes/cr250.braap", while
    // "dir.v/file" gives 0; a result that would not fit also gives 0.
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    const char* dot = strrchr(base, '.');
    if (!dot) return 0;
    int n = snprintf(out, size, "%.*s.braap", int(dot - name), name);
    return n > 0 && size_t(n) < size;
}

// Opens the sound file for a name: its ".braap", then cut at each "-" of
// the file part (from the last back), then the class default.
vfs_stream* open_sound_file(const char* name, const rider* r)
{
    char path[1100];
    if (name && braap_name(name, path, sizeof path)) {
        if (vfs_stream* in = vfs_open(path, "r")) return in;
        const char* slash = strrchr(name, '/');
        size_t base = slash ? size_t(slash + 1 - name) : 0;
        // end is the index in path where ".braap" begins.
        size_t end = strlen(path) - strlen(".braap");
        while (end > base) {
            size_t cut = end;
            while (cut > base && path[cut - 1] != '-') cut--;
            if (cut <= base) break;
            end = cut - 1;
            snprintf(path + end, sizeof path - end, ".braap");
            if (vfs_stream* in = vfs_open(path, "r")) return in;
        }
    }
    // A null name with no rider opens nothing.
    return r ? open_default_setup(r) : nullptr;
}

int32_t last_key_at_most(const sound_table* t, int rows, float value)
{
    // Rows (rows = 1) or columns (rows = 0) of the table.
    int32_t n = rows ? t->rows : t->columns, found = -1;
    for (int32_t i = 0; i < n; i++) {
        const sound_cell& cell = rows ? t->cells[i * t->columns] : t->cells[i];
        float key = rows ? cell.row_key : cell.column_key;
        if (key <= value) found = i;
        else break;
    }
    return found;
}

float clamp01(float v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// The firing count, through the remap if there is one, picks a cycle, wrapped into 0..cycles-1;
// position and increment are fixed point with 10 fraction bits.
void grain_start(engine_grain* g, const sound_cell* cell, float weight, int32_t firing_count, float firing_hz)
{
    int32_t cycle = cell->remap_count ? cell->remap[firing_count % cell->remap_count] : firing_count;
    int32_t c = cycle % cell->cycles;
    if (c < 0) c += cell->cycles;
    // Samples per cycle: 4800 samples over 4 cycles gives 1200, so cycle 2 starts at 2400, stored
    // as 2400 × 1024.
    double spc = double(cell->count) / cell->cycles;
    g->samples = cell->samples;
    g->count = cell->count;
    g->weight = weight;
    g->position = uint32_t(int64_t(c * spc)) * 1024u;
    // One cycle plays per firing period: with 1200 samples per cycle and a firing rate of a
    // hundredth of the sample rate the step is 12 samples, 12288 in fixed point.
    g->increment = uint32_t(spc * firing_hz / engine_sample_rate * 1024.0);
}

// One firing: the engine speed of this firing, the cells around it and the
// grains restarted in them.
void engine_fire(engine_sound* rec, int32_t k, int32_t count, float rpm, float load)
{
    // Speed is interpolated across the frame, then biased and scaled per firing: previous 2000,
    // rpm 3000, k = 50 of 100 gives 2500, then bias 10 and scale 1.02 give 2560.2.
    float rpm_f = (float(k) / float(count) * (rpm - rec->previous_rpm) + rec->previous_rpm +
                   rec->bias[rec->firing_count % rec->bias_count]) *
                  rec->scale[rec->firing_count % rec->scale_count];
    // The negated test also sends NaN to min_rpm.
    if (!(rpm_f >= rec->min_rpm)) rpm_f = rec->min_rpm;
    // Subtracting one period keeps the fractional overshoot for the next firing.
    rec->phase -= engine_phase_one;
    // Masking keeps the count non-negative, so the modulo indices into bias, scale and remap stay
    // in range.
    rec->firing_count = (rec->firing_count + 1) & 0x7FFFFFFF;
    // 6000 rpm with firing factor 0.5 gives 50 Hz.
    float hz = rec->firing_factor / 60.0f * rpm_f;
    rec->firing_hz = hz < engine_firing_min_hz ? engine_firing_min_hz : hz > engine_firing_max_hz ? engine_firing_max_hz : hz;
    const sound_table* t = rec->table;
    int32_t f = last_key_at_most(t, 1, rpm_f), e = last_key_at_most(t, 0, load);
    // f and e are the cells at or below speed and load, a and c the ones above; past either end
    // both indices name the same edge cell. Row keys 1000, 4000, 8000 at 6000 rpm give f = 1 and a
    // = 2.
    int32_t a = f >= 0 && f + 1 < t->rows ? f + 1 : f < 0 ? 0 : f;
    int32_t c = e >= 0 && e + 1 < t->columns ? e + 1 : e < 0 ? 0 : e;
    if (f < 0) f = 0;
    if (e < 0) e = 0;
    const sound_cell* cells = t->cells;
    int32_t w = t->columns;
    // Here wr is (6000 - 4000) / (8000 - 4000) = 0.5; the four grain weights below always sum to
    // 1.
    float wr = f == a ? 1.0f
                      : clamp01((rpm_f - cells[f * w].row_key) / (cells[a * w].row_key - cells[f * w].row_key));
    float wc = e == c ? 1.0f : clamp01((load - cells[e].column_key) / (cells[c].column_key - cells[e].column_key));
    grain_start(&rec->grain[0], &cells[f * w + e], (1 - wr) * (1 - wc), rec->firing_count, rec->firing_hz);
    grain_start(&rec->grain[1], &cells[a * w + e], wr * (1 - wc), rec->firing_count, rec->firing_hz);
    grain_start(&rec->grain[2], &cells[f * w + c], (1 - wr) * wc, rec->firing_count, rec->firing_hz);
    grain_start(&rec->grain[3], &cells[a * w + c], wr * wc, rec->firing_count, rec->firing_hz);
}

int32_t phase_step(float hz)
{
    // Phase gained per output sample, where engine_phase_one is one whole firing.
    return int32_t(std::lround(double(hz) * engine_phase_one / engine_sample_rate));
}

}  // namespace

void engine_sound_use_template(engine_sound* rec, const char* bike_class)
{
    build_builtins();
    size_t n = bike_class ? strlen(bike_class) : 0;
    // "250f" takes the four-stroke template, "125" the two-stroke one, "50" its own and a null
    // class the four-stroke one.
    const engine_template* t = !bike_class                       ? &four_stroke
                               : !strcmp(bike_class, "50")        ? &fifty
                               : n > 0 && bike_class[n - 1] == 'f' ? &four_stroke
                                                                   : &two_stroke;
    rec->table = table_named(t->table);
    rec->firing_factor = t->firing_factor;
    rec->low_torque = t->low_torque;
    rec->high_torque = t->high_torque;
    rec->min_rpm = t->min_rpm;
    set_pipe_shape(&rec->pipe, t->pipe_length, t->pipe_spread, t->pipe_reflection, 0, engine_pipe_taps - 1);
    // Bias and scale fall back to a single neutral entry each.
    rec->bias[0] = 0;
    rec->scale[0] = 1;
    rec->bias_count = rec->scale_count = 1;
}

const sound_table* sound_table_find(const char* name)
{
    build_builtins();
    if (sound_table* t = table_named(name)) return t;
    // A failed load returns null after its messages and is not cached.
    return table_load(name);
}

void engine_sound_read_keys(engine_sound* rec, vfs_stream* in)
{
    // Until a "pipe" line, the file's engine has no pipe.
    static const int32_t plain_delays[engine_pipe_taps] = {77, 72, 67, 62, 57, 52, 47, 42, 37, 32, 26, 21, 16, 10, 5, 0};
    for (int i = 0; i < engine_pipe_taps; i++) {
        // Adding offset size - delay inside the mask reads delay samples behind the write
        // position; the zero gains keep the taps silent.
        rec->pipe.tap_offset[i] = engine_ring_size - plain_delays[i];
        rec->pipe.tap_gain[i] = 0;
    }
    char line[1024];
    while (vfs_gets(in, line, sizeof line)) {
        // "#" starts a comment that runs to the end of the line.
        if (char* hash = strchr(line, '#')) *hash = 0;
        const char* rest;
        // Only the pipe length is required: "pipe 6" keeps these defaults for the other four
        // fields.
        float length = 5, spread = pipe_default_spread, reflection = -0.85f, v;
        int32_t first = 0, last = 15;
        // A value that is not a number would fill the ring with NaN for
        // good: such a line is refused.
        if (sscanf(line, "pipe %f %f %f %d %d", &length, &spread, &reflection, &first, &last) >= 1) {
            if (!set_pipe_shape(&rec->pipe, length, spread, reflection, first, last)) {
                trim_trailing_blanks(line);
                console_printf("Bad pipe line '%.100s'", line);
            }
        } else if (sscanf(line, "minrpm %f", &v) == 1) {
            if (std::isfinite(v)) rec->min_rpm = v;
        } else if (sscanf(line, "lowtorque %f", &v) == 1) {
            if (std::isfinite(v)) rec->low_torque = v;
        } else if (sscanf(line, "hightorque %f", &v) == 1) {
            if (std::isfinite(v)) rec->high_torque = v;
        } else if ((rest = key_word(line, "bias"))) {
            // An empty or non-numeric list sets the count to 0; setup_engine_sound restores the
            // default afterwards.
            rec->bias_count = read_list(rest, rec->bias);
        } else if ((rest = key_word(line, "scale"))) {
            rec->scale_count = read_list(rest, rec->scale);
        } else if ((rest = key_word(line, "soundtable"))) {
            char name[1024];
            while (isspace(static_cast<unsigned char>(*rest))) rest++;
            snprintf(name, sizeof name, "%s", rest);
            trim_trailing_blanks(name);
            const char* start = name;
            if (*start)
                if (const sound_table* t = sound_table_find(start)) rec->table = t;
        }
    }
}

void setup_engine_sound(engine_sound* rec, const rider* r, const char* name)
{
    build_builtins();
    // The old voice is freed before another is made, so a repeated setup holds only one voice.
    if (rec->voice) vesk_sound_free(rec->voice);
    rec->voice = nullptr;
    if (main_audio) {
        static uint8_t silence[engine_ring_size];
        // 128 is the midpoint of the unsigned 8-bit samples, so the loop starts out silent.
        memset(silence, 128, sizeof silence);
        rec->voice = vesk_sound_new(main_audio, engine_ring_size, silence, engine_sample_rate);
        vesk_sound_set_loop(rec->voice, 1);
        // The voice stays muted until update_engine_sounds sets its volume.
        vesk_sound_set_volume(rec->voice, 0);
        vesk_sound_play(rec->voice);
    }
    memset(rec->ring, 0, sizeof rec->ring);
    // The writer starts engine_setup_lead ahead of the reader's start.
    rec->write_pos = engine_setup_lead;
    rec->phase = 0;
    rec->firing_count = 0;
    rec->firing_hz = 10;
    rec->level = 1;
    rec->previous_rpm = 1000;
    rec->owner = r;
    // Kept with the owner pointer so update_engine_sounds can tell a new rider in the same slot.
    rec->owner_creation = r ? r->creation : 0;
    engine_sound_use_template(rec, r ? rider_get_bike_class(r) : nullptr);
    // Without a given name, the bike texture's name locates the sound file.
    if (!name && r) name = rider_get_bike_texture(r);
    if (vfs_stream* in = open_sound_file(name, r)) {
        engine_sound_read_keys(rec, in);
        vfs_close(in);
    }
    if (rec->scale_count < 1) rec->scale[0] = 1, rec->scale_count = 1;
    if (rec->bias_count < 1) rec->bias[0] = 0, rec->bias_count = 1;
    // Grains point at the first cell with zero weight and zero step, so nothing sounds until the
    // first firing.
    for (engine_grain& g : rec->grain) g = {rec->table->cells[0].samples, rec->table->cells[0].count, 0, 0, 0};
}

int engine_sound_synthesise(engine_sound* rec, float rpm, float torque, int32_t play)
{
    // The lead over the reader decides the count, so the writer never laps
    // it: a lead beyond the set-up's means the reader has passed the writer,
    // which then starts again just ahead of it.
    int32_t ahead = (rec->write_pos - play) & engine_ring_mask;
    if (ahead > engine_setup_lead) {
        rec->write_pos = play & engine_ring_mask;
        ahead = 0;
    }
    // The frame fills the lead up to engine_write_ahead, capped at engine_write_max, the size of
    // frame_bytes.
    int32_t count = ahead < engine_write_ahead ? engine_write_ahead - ahead : 0;
    if (count > engine_write_max) count = engine_write_max;
    if (count == 0) return 0;
    float span = rec->high_torque - rec->low_torque;
    // With the four-stroke span -2.5..2.5, torque 1.25 gives load 0.75.
    float load = span != 0 ? clamp01((torque - rec->low_torque) / span) : 0.0f;
    int32_t p = phase_step(rec->firing_hz);
    int32_t w = rec->write_pos;
    float* ring = rec->ring;
    for (int32_t k = 0; k < count; k++) {
        float out = 0;
        for (int t = 0; t < engine_pipe_taps; t++)
            out += ring[(w + rec->pipe.tap_offset[t]) & engine_ring_mask] * rec->pipe.tap_gain[t];
        for (engine_grain& g : rec->grain) {
            uint32_t i = g.position >> 10;
            // A grain past its recording adds nothing, so it falls silent until the next firing
            // restarts it.
            if (i < uint32_t(g.count)) out += g.samples[i] * g.weight;
            g.position += g.increment;
        }
        // Clamping bounds the feedback through the pipe taps.
        out = out < -16 ? -16 : out > 16 ? 16 : out;
        ring[w] = out;
        rec->phase += p;
        if (rec->phase >= engine_phase_one) {
            engine_fire(rec, k, count, rpm, load);
            // The step is recomputed at the new firing rate from the next sample on.
            p = phase_step(rec->firing_hz);
        }
        w = (w + 1) & engine_ring_mask;
    }
    rec->write_pos = w;
    // The next frame's speed interpolation starts from this frame's value.
    rec->previous_rpm = rpm;
    int32_t start = (w - count) & engine_ring_mask;
    for (int32_t k = 0; k < count; k++) {
        // -1 maps to 0, 0 to 127 and 1 to 254; anything beyond is clipped to the byte range.
        long b = std::lround((ring[(start + k) & engine_ring_mask] + 1.0f) * 127.0f);
        frame_bytes[k] = uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
    }
    // The bytes go to the same positions in the voice's buffer as in the ring, both being
    // engine_ring_size long.
    if (rec->voice) vesk_sound_write(rec->voice, count, frame_bytes, start);
    return count;
}

voice_placement engine_voice_placement(float level, const float position[3], const sound_listener_record* listener,
                                       float doppler)
{
    float d[3] = {position[0] - listener->position[0], position[1] - listener->position[1],
                  position[2] - listener->position[2]};
    float dist2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float dist = std::sqrt(dist2);
    // Level is full within 1 unit and falls inversely beyond it: at 49 units the divisor is 2, so
    // half the level.
    float fall = (dist - 1) / 48 + 1;
    float volume = level / (fall > 1 ? fall : 1);
    voice_placement out;
    // The negated test maps zero, negative and NaN volumes to silence.
    out.volume = !(volume > 0) ? 0 : volume >= 1 ? 32767 : int32_t(volume * 32767);
    double rate = double(doppler) * engine_sample_rate;
    // The rate is clamped to 100..1000000, NaN giving 100.
    out.rate = !(rate >= 100) ? 100 : rate > 1000000 ? 1000000 : int32_t(rate);
    out.pan = 0;
    // Within 1/32 unit there is no pan, avoiding a division by a near-zero distance.
    if (dist2 >= 1.0f / 1024) {
        float side = (d[0] * listener->right[0] + d[1] * listener->right[1] + d[2] * listener->right[2]) / dist;
        out.pan = int32_t(32767 * (side < -1 ? -1 : side > 1 ? 1 : side));
    }
    return out;
}

void update_engine_sounds(float master_level)
{
    // At volume setting 10 this is just master_level; other riders' engines also get 0.1 ×
    // comp_volume of it.
    float v = 0.1f * float(settings.volume.value) * master_level;
    for (int slot = 0; slot < engine_slot_count; slot++) {
        const rider* r = rider_table[slot];
        engine_sound* rec = &engine_sounds[slot];
        if (!r) {
            // The ring would loop its last 0.7 s for ever.
            if (rec->voice) vesk_sound_set_volume(rec->voice, 0);
            continue;
        }
        // Records live in fixed slots, so a new rider has the old one's
        // address: its creation tells them apart, and every race reset makes
        // its riders anew.
        if (rec->owner != r || rec->owner_creation != r->creation) setup_engine_sound(rec, r, nullptr);
        if (!rec->voice) continue;
        float slot_level = slot_is_hidden_hook && slot_is_hidden_hook(slot) ? 0.0f
                           : slot == watched_slot                          ? v
                                                                           : 0.1f * float(settings.comp_volume.value) * v;
        // The voice's play position is the reader that engine_sound_synthesise must stay behind.
        engine_sound_synthesise(rec, rider_engine_rpm(r), engine_torque(r), vesk_sound_get_position(rec->voice));
        // A rider without bodies (no physics world) sounds at the listener.
        float position[3], velocity[3] = {0, 0, 0};
        memcpy(position, sound_listener.position, sizeof position);
        // A rider with a frame body sounds from that body's position and velocity.
        if (dBodyID body = rider_get_frame_body(r)) {
            const dReal* p = dBodyGetPosition(body);
            const dReal* vel = dBodyGetLinearVel(body);
            for (int i = 0; i < 3; i++) position[i] = float(p[i]), velocity[i] = float(vel[i]);
        }
        float doppler = doppler_factor_hook ? doppler_factor_hook(position, velocity) : 1.0f;
        voice_placement placed = engine_voice_placement(rec->level * slot_level, position, &sound_listener, doppler);
        vesk_sound_set_volume(rec->voice, placed.volume);
        // The player's own engine keeps its mixer channel however many
        // louder sounds play.
        vesk_sound_set_priority(rec->voice, slot_status[slot] == slot_driven_by_player ? 1 : 0);
        vesk_sound_set_rate(rec->voice, placed.rate);
        vesk_sound_set_pan(rec->voice, placed.pan);
    }
    // The track script's 3-D sounds go through the same mixer, heard from the
    // same listener and scaled as the other riders' engines are.
    script_sound_listener listener = {};
    memcpy(listener.position, sound_listener.position, sizeof listener.position);
    memcpy(listener.right, sound_listener.right, sizeof listener.right);
    listener.level = 0.1f * float(settings.comp_volume.value) * v;
    listener.doppler = doppler_factor_hook;
    script_sounds_apply(listener);
}

void engine_sounds_free()
{
    for (engine_sound& rec : engine_sounds) {
        if (rec.voice) vesk_sound_free(rec.voice);
        rec.voice = nullptr;
        rec.owner = nullptr;
        rec.owner_creation = 0;
        rec.table = nullptr;
    }
    while (tables) {
        sound_table* next = tables->next;
        // Every table goes, built-in ones too; build_builtins rebuilds them on the next call.
        free_table(tables);  // the built-in cells' samples are static
        tables = next;
    }
    // Cell sample pointers into these buffers went with the tables above.
    recording* items = array_items<recording>(&recordings);
    for (int32_t i = 0; i < recordings.count; i++) {
        alloc_check_free(items[i].name);
        alloc_check_free(items[i].samples);
    }
    array_free(&recordings);
}
