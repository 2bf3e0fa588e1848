// The command-line options. Each is tried in the table's order at the
// cursor; a value comes as the next argument or after "=". Bad values stop the
// program before any window opens, with the option's own message.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "app/startup.h"
#include "net/client.h"

namespace {

// flag rows take no value; the other kinds take theirs through option_value.
enum value_kind { flag, int_value, float_value, text_value };

struct parse_context {
    option_cursor* cursor;
    run_options* o;
    // The caller's buffer; fail writes the message there, truncated to message_size.
    char* message;
    int message_size;
    // Set only by fail; parse_command_line checks it after each handler and stops.
    int failed;
};

__attribute__((format(printf, 2, 3))) void fail(parse_context& c, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(c.message, size_t(c.message_size), format, args);
    va_end(args);
    c.failed = 1;
}

// A numeric value that scans: "%d" semantics (leading number, rest ignored).
bool scan_int(const char* text, int32_t* out)
{
    int v;
    // "12abc" reads as 12; a value with no leading number is refused.
    if (!text || sscanf(text, "%d", &v) != 1) return false;
    *out = v;
    return true;
}

// "%f" semantics, but "nan" and "inf" are refused: no clamp removes them.
bool scan_float(const char* text, double* out)
{
    double v;
    // "1e999" scans as infinity and is refused here.
    if (!text || sscanf(text, "%lf", &v) != 1 || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// A size of the pixel format or window: a positive atoi value.
bool scan_size(const char* text, int32_t* out)
{
    if (!text) return false;
    // atoi gives 0 for text without a number, so "abc", "0" and "-5" are all refused.
    int v = atoi(text);
    if (v <= 0) return false;
    *out = v;
    return true;
}

int32_t clamp_int(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
double clamp_double(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// One option's handling: returns 1 when the option word matched (2 asks to
// open the player's folder).
using handler = int (*)(parse_context& c, const char* name, const char* value);

// A row either stores a number into a field of run_options (clamped, or
// checked against its range) or calls its own handler.
enum store_rule { own_handler, clamp_to_range, refuse_outside_range };

struct option_row {
    const char* name;
    value_kind kind;
    handler handle;                        // own_handler rows
    store_rule rule = own_handler;
    // Member pointers into run_options; store_number uses int_field when it is set, else
    // float_field.
    int32_t run_options::*int_field = nullptr;
    double run_options::*float_field = nullptr;
    double lo = 0, hi = 0;                 // the range
    double scale = 1;                      // a float value is stored times this
};

// The lambda captures nothing, so it converts to handler; the value is ignored.
#define FLAG(field, v) [](parse_context& c, const char*, const char*) { c.o->field = v; return 1; }

int bad(parse_context& c, const char* name)
{
    // Returns 1 so the row counts as matched, while c.failed ends the parse.
    fail(c, "Bad arg for %s\n", name);
    return 1;
}

// Flags that are accepted and have no effect.
int ignore(parse_context&, const char*, const char*) { return 1; }

// A number that only has to scan.
int checked_int(parse_context& c, const char* name, const char* v)
{
    int32_t n;
    // The number is only checked; it is not stored.
    return scan_int(v, &n) ? 1 : bad(c, name);
}
int checked_float(parse_context& c, const char* name, const char* v)
{
    double x;
    return scan_float(v, &x) ? 1 : bad(c, name);
}
// atoi values of the HUD status lines: anything but a missing value goes.
int32_t run_options::*const draw_fields[] = {&run_options::draw_fps, &run_options::draw_time, &run_options::draw_ping,
                                             &run_options::draw_speed, &run_options::draw_render_stats};
const char* const draw_names[] = {"--draw-fps", "--draw-time", "--draw-ping", "--draw-speed", "--draw-render-stats"};
int draw_line(parse_context& c, const char* name, const char* v)
{
    // Any text goes: atoi reads "x" as 0.
    if (!v) return bad(c, name);
    for (int i = 0; i < 5; i++)
        if (strcmp(name, draw_names[i]) == 0) c.o->*draw_fields[i] = atoi(v);
    return 1;
}
// Sizes of the window and the pixel format: positive atoi values.
int32_t run_options::*const size_fields[] = {&run_options::width, &run_options::height, &run_options::colour_bits,
                                             &run_options::depth_bits};
const char* const size_names[] = {"--width", "--height", "--depth", "--zdepth"};
int size_value(parse_context& c, const char* name, const char* v)
{
    for (int i = 0; i < 4; i++)
        if (strcmp(name, size_names[i]) == 0) return scan_size(v, &(c.o->*size_fields[i])) ? 1 : bad(c, name);
    return bad(c, name);
}

option_row int_row(const char* name, int32_t run_options::*field, int32_t lo, int32_t hi)
{
    // handle stays null: the clamp_to_range rule sends these rows to store_number instead.
    option_row r{name, int_value, nullptr};
    r.rule = clamp_to_range;
    r.int_field = field;
    // Held as doubles and cast back in store_number; an int range survives that round trip
    // exactly.
    r.lo = lo;
    r.hi = hi;
    return r;
}

option_row float_row(const char* name, double run_options::*field, store_rule rule, double lo, double hi,
                     double scale = 1)
{
    option_row r{name, float_value, nullptr};
    r.rule = rule;
    r.float_field = field;
    r.lo = lo;
    r.hi = hi;
    r.scale = scale;
    return r;
}

// Clamping to plus or minus 1e300 leaves every finite value unchanged.
constexpr double unbounded = 1e300;

const option_row option_table[] = {
    {"--fugly", flag, FLAG(fugly, 1)},
    {"--nosound", flag, FLAG(no_sound, 1)},
    {"--novertexarrays", flag, ignore},
    {"--learn", flag, FLAG(learn_lines, 1)},
    {"--nolearn", flag, FLAG(learn_lines, 0)},
    {"--nommx", flag, ignore},
    {"--debug", flag, FLAG(verbose, 1)},
    {"--super-debug", flag, FLAG(verbose, 2)},
    {"--practice", flag, FLAG(practice, 1)},
    {"--warp", flag, FLAG(warp, 1)},
    int_row("--texture-detail", &run_options::texture_reduction, 0, 4),
    {"--ground-texture-detail", int_value, checked_int},
    int_row("--roostfrequency", &run_options::roost_frequency, 0, 1000),
    // Stored in 1/1024 units: floor(clamp(v, 0, 100) x 1024).
    {"--erode", float_value,
     [](parse_context& c, const char* name, const char* v) {
         double x;
         if (!scan_float(v, &x)) return bad(c, name);
         // 2.5 gives 2560, and 150 is clamped to 100, giving 102400.
         c.o->erosion = int32_t(std::floor(clamp_double(x, 0, 100) * 1024));
         return 1;
     }},
    float_row("--detail", &run_options::ground_lod_step, clamp_to_range, -unbounded, unbounded),
    {"--max-detail-distance", float_value, checked_float},
    float_row("--lod-scale", &run_options::lod_scale, clamp_to_range, 0.000001, 1000000),
    float_row("--lod-bias", &run_options::lod_bias, clamp_to_range, -unbounded, unbounded),
    // 1..1000 frames a second: a tiny rate would ask for thousands of tics a
    // frame, and an unbounded one for a zero step.
    float_row("--lock-fps", &run_options::lock_fps, refuse_outside_range, 1, 1000),
    float_row("--fake-lag", &run_options::fake_lag, clamp_to_range, 0, 1, 0.001),
    int_row("--fake-loss", &run_options::fake_loss, 0, 100),
    {"--record-audio", text_value,
     [](parse_context& c, const char* name, const char* v) {
         if (!v || !*v) return bad(c, name);
         c.o->record_audio = v;
         return 1;
     }},
    {"--record-video", flag, FLAG(record_video, 1)},
    // Stored as 0..159, so a negative rotation is a rotation the other way
    // and never an index below the line-up.
    {"--rotate-lineup", int_value,
     [](parse_context& c, const char* name, const char* v) {
         int32_t n;
         if (!scan_int(v, &n)) return bad(c, name);
         // Wraps into 0..159: -1 gives 159 and 325 gives 5.
         c.o->rotate_lineup = ((n % 160) + 160) % 160;
         return 1;
     }},
    {"--editor", flag, FLAG(editor, 1)},
    {"--hidden-pause", flag, FLAG(paused_text_shown, 0)},
    {"--hidden-hud", flag, FLAG(hud_shown, 0)},
    {"--hidden-scoreboard", flag, FLAG(scoreboard_shown, 0)},
    {"--bikes", text_value,
     [](parse_context& c, const char* name, const char* v) {
         if (!v) return bad(c, name);
         // The value is still required, then dropped after the warning.
         fprintf(stderr, "--bikes doesn't do anything anymore\n");
         return 1;
     }},
    {"--width", int_value, size_value},
    {"--height", int_value, size_value},
    {"--depth", int_value, size_value},
    {"--zdepth", int_value, size_value},
    {"--draw-fps", int_value, draw_line},
    {"--draw-time", int_value, draw_line},
    {"--draw-ping", int_value, draw_line},
    {"--draw-speed", int_value, draw_line},
    {"--draw-render-stats", int_value, draw_line},
    {"--accurate-skip", flag, FLAG(accurate_skip, 1)},
    {"--track", text_value,
     [](parse_context& c, const char* name, const char* v) {
         if (!v || !*v) return bad(c, name);
         c.o->track = v;
         return 1;
     }},
    {"--connect", text_value,
     [](parse_context& c, const char* name, const char* v) {
         if (!v) return bad(c, name);
         // An 8-character scheme prefix is removed, so a value that is only the prefix is refused
         // by the next check.
         if (strncmp(v, "zentrik:", 8) == 0) v += 8;
         if (!*v) return bad(c, name);
         // Cut, it would name another server.
         if (strlen(v) >= size_t(server_name_size)) {
             // Accepted names are at most server_name_size - 1 characters long.
             fail(c, "Server name too long for %s (at most %d characters)\n", name, server_name_size - 1);
             return 1;
         }
         c.o->connect = v;
         return 1;
     }},
    {"--password", text_value,
     [](parse_context& c, const char* name, const char* v) {
         if (!v) return bad(c, name);
         c.o->password = v;
         return 1;
     }},
    {"--chase-center", text_value,
     [](parse_context& c, const char* name, const char* v) {
         float p[3];
         // Exactly three comma-separated numbers are needed; NaN or infinity is then refused
         // below.
         if (!v || sscanf(v, "%f,%f,%f", &p[0], &p[1], &p[2]) != 3) return bad(c, name);
         for (float x : p)
             if (!std::isfinite(x)) return bad(c, name);
         memcpy(c.o->chase_centre, p, sizeof p);
         return 1;
     }},
    {"--open-home", flag, [](parse_context&, const char*, const char*) { return 2; }},
    {"--glfinish", flag, FLAG(gl_finish, 1)},
    {"--glversion", text_value,
     [](parse_context& c, const char*, const char* v) {
         int major, minor;
         char dialect[16] = "";
         // The dialect may follow the version with or without a space: "3.3core" gives 3, 3 and
         // core, and "4.6" gives compatibility.
         if (!v || sscanf(v, "%d.%d%15s", &major, &minor, dialect) < 2) {
             fail(c, "bad arg for %s\n", "--glversion");
             return 1;
         }
         int d;
         if (!dialect[0] || strcmp(dialect, "compatibility") == 0) d = 0;
         else if (strcmp(dialect, "core") == 0) d = 1;
         else if (strcmp(dialect, "es") == 0) d = 2;
         else {
             fail(c, "%s", "unknown OpenGL dialect for --glversion (must be 'compatibility', 'core' or 'es')\n");
             return 1;
         }
         // Nothing is stored until the dialect is known, so a refused value leaves the defaults.
         c.o->gl_major = major;
         c.o->gl_minor = minor;
         c.o->gl_dialect = d;
         return 1;
     }},
    {"--print-orientation", flag, FLAG(print_orientation, 1)},
    {"--terrain-wireframe", flag, FLAG(terrain_wireframe, 1)},
    {"--disable-tmesh", flag, FLAG(terrain_sub_mesh, 0)},
    {"--debug-ground-textures", flag, FLAG(ground_texture_debug, 1)},
    {"--console-commands", text_value,
     [](parse_context& c, const char* name, const char* v) {
         if (!v) return bad(c, name);
         c.o->console_commands = v;
         return 1;
     }},
};

// A table row's own storing of its number.
int store_number(parse_context& c, const option_row& row, const char* v)
{
    if (row.int_field) {
        int32_t n;
        if (!scan_int(v, &n)) return bad(c, row.name);
        // Every int row clamps, because int_row always sets clamp_to_range.
        c.o->*row.int_field = clamp_int(n, int32_t(row.lo), int32_t(row.hi));
        return 1;
    }
    double x;
    if (!scan_float(v, &x)) return bad(c, row.name);
    // Scaled before the range test: --fake-lag 250 becomes 0.25, and 2000 becomes 2, which is then
    // clamped to 1.
    x *= row.scale;
    // refuse_outside_range rows fail instead of clamping, so --lock-fps 0.5 or 2000 stops the
    // program.
    if (row.rule == refuse_outside_range && (x < row.lo || x > row.hi)) return bad(c, row.name);
    c.o->*row.float_field = clamp_double(x, row.lo, row.hi);
    return 1;
}

#undef FLAG

}  // namespace

int parse_command_line(int argc, char** argv, run_options* o, char* message, int message_size)
{
    option_cursor cursor{argc, argv, 0};
    parse_context c{&cursor, o, message, message_size, 0};
    // The message stays empty unless a failure writes it.
    if (message_size > 0) message[0] = 0;
    while (cursor.remaining > 0) {
        const char* arg = cursor.next[0];
        // Only the first "--" ends the options; any later one is taken as a file name.
        if (!cursor.options_ended && strcmp(arg, "--") == 0) {
            cursor.options_ended = 1;
            cursor.next++;
            cursor.remaining--;
            continue;
        }
        // Anything not starting with '-', and every argument after "--", is the single file; a
        // second one is an error.
        if (cursor.options_ended || arg[0] != '-') {
            if (o->file) {
                fail(c, "%s", "Too many files!\n");
                return command_line_error;
            }
            o->file = arg;
            cursor.next++;
            cursor.remaining--;
            continue;
        }
        bool matched = false;
        // Rows are tried in table order, and the first that matches handles the argument.
        for (const option_row& row : option_table) {
            const char* value = nullptr;
            bool hit = row.kind == flag ? option_flag(&cursor, row.name) : option_value(&cursor, row.name, &value);
            if (!hit) continue;
            matched = true;
            int r = row.rule == own_handler ? row.handle(c, row.name, value) : store_number(c, row, value);
            if (c.failed) return command_line_error;
            // Open-home returns at once, so later arguments are never parsed.
            if (r == 2) return command_line_open_home;
            break;
        }
        // A dash argument that no row takes is an error.
        if (!matched) {
            fail(c, "bad option '%s'\n", arg);
            return command_line_error;
        }
    }
    return command_line_run;
}
