// Scripts that try to hang, exhaust or flood the game: each gives one error
// line in the message log, and the hooks return so the game runs on.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/game_state.h"
#include "game/track_objects.h"
#include "script/script_api.h"
#include "script/script_host.h"
#include "script/script_sound.h"
#include "app/startup.h"
#include "platform/vesk_audio.h"
#include "script_fixture.h"
#include "core/message_log.h"

namespace {

using hostile = script_fixture;

struct row {
    const char* what;
    const char* script;
    const char* error;  // in the one error line
};

const row rows[] = {
    {"an endless loop in the tic handler", "zt.tic_handler = function () { while (true) {} };", "execution timeout"},
    {"an endless loop at load", "while (true) {}", "execution timeout"},
    {"an endless loop in a catch-all", "zt.tic_handler = function () { for (;;) { try { for (;;) {} } catch (e) {} } };",
     "execution timeout"},
    {"a recursion without end", "function f(n) { return f(n + 1) + 1; } zt.tic_handler = function () { f(0); };",
     "RangeError"},
    {"an allocation loop",
     "zt.tic_handler = function () { var a = []; for (;;) a.push(new Array(100000).join('x') + a.length); };",
     nullptr},  // out of time or out of heap, whichever comes first
    {"a handler that throws every tic", "zt.tic_handler = function (s) { throw new Error('tic ' + s); };", "tic 0"},
    {"a frame handler that throws", "zt.frame_handler = function () { null.x = 1; };", "TypeError"},
    {"a message handler replaced by a number", "zt.script_message_handler_ = 7;", "is not a function"},
    {"a million add_billboard calls from the tic handler",
     "zt.tic_handler = function () { for (var i = 0; i < 1e6; i++) zt.add_billboard(0, 0, 0, 1, 1, 'x'); throw 'done'; };",
     nullptr},
};

// Each script loads, then 300 tics with a frame and a message each run;
// the objects the track had are there again for the next.
void run_rows(script_fixture& t)
{
    int32_t billboards = track_objects.billboards.count, statues = track_objects.statues.count;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        console_clear();
        ASSERT_EQ(t.load(r.script), 1);
        int32_t loaded = track_objects.billboards.count;
        for (int tic = 0; tic < 300; tic++) {
            tic_counter = tic;
            script_tic();
            script_frame();
            script_message("m");
        }
        EXPECT_EQ(t.errors(), 1);
        if (r.error) {
            EXPECT_EQ(t.log_count(r.error), 1);
        }
        EXPECT_EQ(track_objects.billboards.count, loaded);
        script_unload();
        track_objects_truncate(billboards, statues);
    }
}

TEST_F(hostile, each_gives_one_error_line_and_the_hooks_run_on) { run_rows(*this); }

struct hostile_on_stadium : script_fixture {
    void SetUp() override
    {
        script_fixture::SetUp();
        ASSERT_EQ(use_generated_track("stadium"), 1);
    }
};

// The same on the generated stadium, its own script replaced.
TEST_F(hostile_on_stadium, each_gives_one_error_line_and_the_hooks_run_on) { run_rows(*this); }

TEST_F(hostile, a_million_add_billboard_calls_at_load_add_at_most_the_limit)
{
    ASSERT_EQ(load("for (var i = 0; i < 1e6; i++) zt.add_billboard(i % 100, 0, 0, 1, 1, 'x');"
                   "zt.tic_handler = function () { zt.ran = (zt.ran || 0) + 1; };"),
              1);
    EXPECT_LE(track_objects.billboards.count, script_object_limit);
    EXPECT_GT(track_objects.billboards.count, 0);
    // The first refusal is the load's one line; should the loop also run
    // out of time, the hooks stop with a second line naming that limit.
    EXPECT_EQ(errors(), script_hooks_stopped ? 2 : 1);
    EXPECT_EQ(log_count("add_billboard: a script adds at most 4096 billboards"), 1);
    EXPECT_EQ(log_count("stopped by the time limit"), script_hooks_stopped ? 1 : 0);
    for (int tic = 0; tic < 10; tic++) script_tic();
    if (errors() == 0) {
        EXPECT_EQ(js("zt.ran"), "10");
    }
    // A second load makes its objects again from scratch, and has its own
    // line.
    track_objects_truncate(0, 0);
    console_clear();
    ASSERT_EQ(load("for (var i = 0; i < 5000; i++) zt.add_statue(1, 0, 0, 0, '', '', '');"
                   "for (var i = 0; i < 5000; i++) zt.add_billboard(1, 0, 0, 1, 1, '');"),
              1);
    EXPECT_EQ(track_objects.billboards.count, script_object_limit);
    EXPECT_EQ(track_objects.statues.count, script_object_limit);
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(log_count("add_statue: a script adds at most 4096 statues"), 1);
}

TEST_F(hostile, a_heap_that_reaches_its_limit_is_refused_not_grown)
{
    ASSERT_EQ(load("zt.keep = []; zt.tic_handler = function () { for (;;) zt.keep.push(new Array(65536).join('y') + zt.keep.length); };"),
              1);
    script_tic();
    EXPECT_EQ(errors(), 1);
    EXPECT_LE(current_script->heap_bytes, script_heap_limit);
    EXPECT_EQ(script_hooks_stopped, 1);
    // The context still evaluates once the handler's garbage is dropped.
    EXPECT_TRUE(script_eval(current_script, "zt.keep = null;"));
    script_collect_garbage(current_script);
    EXPECT_EQ(js("1 + 1"), "2");
}

// ---- Natives given hostile names, sizes and arrays ------------------------------

// A readback audio back end, so that sounds are made; in the track folder
// a link to a device, a FIFO, and sound files one byte past the limit, plain
// (a sparse file: its size is known) and gzip (its size shows only as it
// is read).
struct hostile_natives : script_fixture {
    void SetUp() override
    {
        script_fixture::SetUp();
        main_audio = vesk_audio_open_readback(22050);
        std::string folder = tmp + "/data/" + track + "/";
        ASSERT_EQ(symlink("/dev/zero", (folder + "zero").c_str()), 0);
        ASSERT_EQ(mkfifo((folder + "fifo").c_str(), 0600), 0);
    }
    void TearDown() override
    {
        script_sounds_release();
        vesk_audio_close(main_audio);
        main_audio = nullptr;
        script_fixture::TearDown();
    }
};

void make_sparse(const std::string& path, uintmax_t size)
{
    { std::ofstream(path, std::ios::binary); }
    std::filesystem::resize_file(path, size);
}

void make_gzip_zeros(const std::string& path, size_t size)
{
    gzFile f = gzopen(path.c_str(), "wb");
    std::string block(65536, '\0');
    for (size_t done = 0; done < size; done += block.size())
        gzwrite(f, block.data(), unsigned(std::min(block.size(), size - done)));
    gzclose(f);
}

struct native_row {
    const char* what;
    const char* call;    // a JavaScript expression
    const char* result;  // what it gives
    const char* line;    // in the one line it logs
};

const native_row native_rows[] = {
    {"an absolute path", "zt.add_sound('/etc/passwd')", "-1", "Refused sound '/etc/passwd'"},
    {"a path up and out", "zt.add_sound('../../../../../../etc/passwd')", "-1", "Refused sound '../"},
    {"a game name up and out", "zt.add_sound('@../../../../../../etc/passwd')", "-1", "Refused sound '@../"},
    {"a device", "zt.add_sound('/dev/zero')", "-1", "Refused sound '/dev/zero'"},
    {"a link to a device", "zt.add_sound('@tracks/t/zero')", "-1", "not a regular file"},
    {"a FIFO no one writes", "zt.add_sound('@tracks/t/fifo')", "-1", "not a regular file"},
    {"a sound one byte too long", "zt.add_sound('@tracks/t/long.raw')", "-1", "more than the 16777216"},
    {"a gzip sound one byte too long", "zt.add_sound('@tracks/t/packed.raw')", "-1", "more than 16777216 bytes"},
    // 4096 x 32 bones x 12 floats: 6 MiB a sequence, so the 64 MiB cap
    // holds ten and refuses the rest of 300.
    {"300 of the largest pose sequences",
     "(function () { var made = 0; for (var i = 0; i < 300; i++) if (zt.create_pose_sequence(4096, 32) >= 0) made++; "
     "return made; })()",
     "10", "create_pose_sequence: a script's natives hold at most 64 MiB"},
    // Ten of them (60 MiB) leave no room for 8 MiB of samples.
    {"a sound past the native cap",
     "(function () { for (var i = 0; i < 10; i++) zt.create_pose_sequence(4096, 32); "
     "return zt.add_sound('@tracks/t/full.raw'); })()",
     "-1", "add_sound: a script's natives hold at most 64 MiB"},
};

TEST_F(hostile_natives, refuse_with_one_line_and_stay_in_bounds)
{
    std::string folder = tmp + "/data/" + track + "/";
    make_sparse(folder + "long.raw", script_sound_file_limit + 1);
    make_gzip_zeros(folder + "packed.raw.gz", script_sound_file_limit + 1);
    make_sparse(folder + "full.raw", script_sound_file_limit);
    size_t per_sequence = (32 * 3 + size_t(4096) * 32 * 12) * sizeof(float);
    ASSERT_EQ(script_native_memory_limit / per_sequence, 10u);  // the row's count
    for (const native_row& r : native_rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(load(""), 1);
        console_clear();
        EXPECT_EQ(js(r.call), r.result);
        EXPECT_EQ(log_count(r.line), 1);
        EXPECT_LE(script_native_bytes(), script_native_memory_limit);
        EXPECT_EQ(script_sound_count, 0);
    }
}

// Each native that fills an array, given arrays it cannot fill, returns
// as it would and raises nothing.
TEST_F(hostile, natives_never_throw_whatever_the_output_array)
{
    ASSERT_EQ(load("zt.seq = zt.create_pose_sequence(2, 1);"), 1);
    const char* const arrays[] = {
        "Object.freeze([0, 0, 0, 0, 0, 0, 0, 0, 0])",
        "Object.preventExtensions([])",
        "(function () { var a = []; Object.defineProperty(a, '0', { set: function () { throw new Error('set'); }, "
        "get: function () { throw new Error('get'); } }); return a; })()",
        "new Proxy([], { set: function () { throw new Error('trap'); }, get: function () { throw new Error('trap'); } })",
    };
    const char* const calls[] = {
        "zt.get_position_(0, A)", "zt.get_velocity_(0, A)", "zt.get_front_contact_position(0, A)",
        "zt.get_front_contact_slip(0, A)", "zt.get_front_contact_velocity(0, A)", "zt.get_rear_contact_position(0, A)",
        "zt.get_rear_contact_slip(0, A)", "zt.get_rear_contact_velocity(0, A)", "zt.get_camera_location(A, A)",
        "zt.set_pose_sequence_rest(zt.seq, 0, A)", "zt.set_pose_sequence_frame(zt.seq, 0, 0, A, A)",
        "zt.move_statue_absolute(0, 1, 2, 3, A)",
    };
    // Without riders or statues: 0, except the camera (always 1) and the
    // pose sequence (whose elements read as NaN).
    const char* const results[] = {"0", "0", "0", "0", "0", "0", "0", "0", "1", "1", "1", "0"};
    for (const char* a : arrays) {
        for (size_t i = 0; i < std::size(calls); i++) {
            std::string call = calls[i];
            call.replace(call.find('A'), 1, a);
            if (call.find('A') != std::string::npos) call.replace(call.find('A'), 1, a);
            SCOPED_TRACE(call);
            EXPECT_EQ(js("(function () { try { return " + call + "; } catch (e) { return 'threw ' + e; } })()"),
                      results[i]);
        }
    }
}

// zt.message in the log: a burst, then a steady few a second, each one
// line long, and one line saying the rest were dropped.
TEST_F(hostile, a_flood_of_messages_reaches_the_log_cut_and_limited)
{
    ASSERT_EQ(load("var big = new Array(100001).join('x');"
                   "zt.tic_handler = function () { zt.message(big); };"),
              1);
    // 300 tics of 100 KB each: the burst passes, then what the rate refills
    // over the time the calls took (the allowance started at the load).
    auto loaded = std::chrono::steady_clock::now();
    for (int tic = 0; tic < 300; tic++) {
        tic_counter = tic;
        script_tic();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loaded).count();
    int messages = log_count("xxxx");
    EXPECT_GE(messages, int(script_message_burst));
    EXPECT_LE(messages, int(script_message_burst + std::ceil((seconds + 0.01) * script_messages_per_second)));
    EXPECT_LT(messages, 300);
    EXPECT_EQ(log_count("the rest are dropped"), 1);
    EXPECT_EQ(errors(), 0);
}

// A load or handler stopped by a limit names it, even after an earlier
// error line of the same load.
TEST_F(hostile, a_stop_by_a_limit_names_the_limit_after_an_earlier_error)
{
    const char* const refused_first = "for (var i = 0; i < 5000; i++) zt.add_billboard(1, 0, 0, 1, 1, '');";
    char load_limit[64], call_limit[64];
    snprintf(load_limit, sizeof load_limit, "stopped by the time limit of %d ms", script_load_time_limit_ms);
    snprintf(call_limit, sizeof call_limit, "stopped by the time limit of %d ms", script_time_limit_ms);
    const struct {
        const char* what;
        const char* script;
        const char* limit;
    } cases[] = {
        {"a load that loops for ever", "while (true) {}", load_limit},
        {"a tic handler that loops for ever", "zt.tic_handler = function () { for (;;) {} };", call_limit},
        {"a tic handler recursing without end",
         "function f(n) { return f(n + 1) + 1; } zt.tic_handler = function () { f(0); };", "stopped by the call depth limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        track_objects_truncate(0, 0);
        console_clear();
        ASSERT_EQ(load(std::string(refused_first) + c.script), 1);
        script_tic();
        EXPECT_EQ(errors(), 2);
        EXPECT_EQ(log_count("add_billboard: a script adds at most"), 1);
        EXPECT_EQ(log_count(c.limit), 1);
        EXPECT_EQ(script_hooks_stopped, 1);
    }
}

}  // namespace
