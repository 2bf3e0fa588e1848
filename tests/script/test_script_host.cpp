// The host: calls by path, loading, the seed and the hooks, as fixture scripts.
#include <duktape.h>

#include <ctime>
#include <string>

#include "core/game_state.h"
#include "core/vfs.h"
#include "script/script_api.h"
#include "script/script_host.h"
#include "script_fixture.h"

namespace {

using host = script_fixture;

const char* path_script = R"js(
zt.join = function (a, b) { return a.length * 100 + b.length; };
zt.words = function () { return "12"; };
zt.big = function () { return 1e10; };
zt.boom = function () { throw new Error("boom"); };
zt.deep = { er: { fn: function (a) { return Number(a) + 1; } } };
zt.tic_handler_ = 5;
Object.defineProperty(zt, "trap", { get: function () { throw new Error("getter"); } });
)js";

TEST_F(host, calls_by_path_follow_the_rules_of_each_case)
{
    ASSERT_EQ(load(path_script), 1);
    std::string long_component(1024, 'a');
    std::string long_path = "zt." + long_component;
    struct row {
        const char* what;
        std::string path;
        const char* a;
        const char* b;
        int result;
        std::string message;
    } rows[] = {
        {"two texts", "zt.join", "abc", "de", 302, ""},
        {"a nested path", "zt.deep.er.fn", "41", nullptr, 42, ""},
        {"a string result reads 0", "zt.words", nullptr, nullptr, 0, ""},
        {"a number out of range", "zt.big", nullptr, nullptr, INT32_MIN, ""},
        {"a throwing function gives the error code", "zt.boom", nullptr, nullptr, 1, "Error: boom"},
        {"a throwing getter on the path", "zt.trap.x", nullptr, nullptr, 1, "Error: getter"},
        {"a handler replaced by a number", "zt.tic_handler_", nullptr, nullptr, 0, "tic_handler_ is not a function"},
        {"a missing middle component", "zt.none.fn", nullptr, nullptr, 0, "can't find fn"},
        {"a component of 1024 characters", long_path, nullptr, nullptr, 0,
         "can't find " + long_component.substr(0, 800)},
        {"a component of 1023 characters is looked up", "zt." + long_component.substr(1), nullptr, nullptr, 0,
         long_component.substr(0, 800) + " is not a function"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        int got = r.b ? script_call_path(current_script, r.path.c_str(), r.a, r.b, static_cast<const char*>(nullptr))
                  : r.a ? script_call_path(current_script, r.path.c_str(), r.a, static_cast<const char*>(nullptr))
                        : script_call_path(current_script, r.path.c_str(), static_cast<const char*>(nullptr));
        EXPECT_EQ(got, r.result);
        EXPECT_EQ(std::string(script_last_message(current_script)), r.message);
    }
    // A call that succeeds empties the buffer again.
    script_call_path(current_script, "zt.words", static_cast<const char*>(nullptr));
    EXPECT_STREQ(script_last_message(current_script), "");
}

TEST_F(host, a_syntax_error_is_logged_once_and_the_prelude_defaults_still_work)
{
    EXPECT_EQ(load("zt.tic_handler = function ( {"), 1);
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(log_count("javascript error: SyntaxError"), 1);
    tic_counter = 300;
    script_tic();
    script_frame();
    script_message("hello");
    EXPECT_STREQ(script_last_message(current_script), "");
    EXPECT_EQ(js("zt.seconds"), "2.34375");  // 300 tics of 1/128 s
    EXPECT_EQ(errors(), 1);
}

// The tic handler runs every tic of a race: a handler that keeps its
// numbers in variables it already has takes nothing from the heap, tic
// after tic, whatever the tic count reads (a text of the count would be a
// new string each tic). A frame takes nothing either.
TEST_F(host, the_hooks_of_a_tic_and_a_frame_take_no_heap)
{
    ASSERT_EQ(load("var sum = 0; zt.tic_handler = function (s) { sum += s; };"
                   "zt.frame_handler = function (s) { sum -= s; };"),
              1);
    tic_counter = 1000;
    script_tic();  // the first call may settle the engine's own stacks
    script_frame();
    int64_t before = current_script->heap_blocks_taken;
    for (int i = 0; i < 500; i++) {
        tic_counter = 1001 + i;
        script_tic();
        script_frame();
    }
    EXPECT_EQ(current_script->heap_blocks_taken, before);
    EXPECT_EQ(js("zt.seconds"), "11.71875");  // tic 1500 of 1/128 s
    EXPECT_EQ(errors(), 0);
}

TEST_F(host, the_track_script_is_nofrills_when_the_folder_has_one)
{
    char path[256];
    write_data_file("tracks/t/frills.js", "");
    vfs_shutdown();
    vfs_build_index();
    script_path_for_track("tracks/t", path, sizeof path);
    EXPECT_STREQ(path, "@tracks/t/frills.js");
    write_data_file("tracks/t/nofrills.js", "");
    vfs_shutdown();
    vfs_build_index();
    script_path_for_track("tracks/t", path, sizeof path);
    EXPECT_STREQ(path, "@tracks/t/nofrills.js");
}

TEST_F(host, a_load_over_a_loaded_script_replaces_it)
{
    ASSERT_EQ(load("zt.which = 1; zt.create_pose_sequence(2, 2);"), 1);
    ASSERT_EQ(script_load("@tracks/t/frills.js"), 1);  // no unload between: nothing leaks
    EXPECT_EQ(pose_sequence_count, 1);
    EXPECT_EQ(js("zt.which"), "1");
}

TEST_F(host, a_missing_script_loads_nothing)
{
    EXPECT_EQ(script_load("@tracks/t/nothing.js"), 0);
    EXPECT_EQ(current_script, nullptr);
    script_tic();  // no script: nothing happens
}

TEST_F(host, the_seed_is_the_folded_digest_of_the_gate_drop_text)
{
    // RIPEMD-160 of "Gone in 1700 tics!" is 2a9197bd895ba689c06e909f37f7328433225015
    // (Python's hashlib); XOR of the even bytes 0xa4, of the odd bytes 0x4b.
    EXPECT_EQ(script_seed_for(1700), 0x4ba4);
    gate_drop_tic = 1700;
    ASSERT_EQ(load(""), 1);
    EXPECT_EQ(js("zt.seed"), "19364");
    EXPECT_EQ(js("zt.get_seed()"), "19364");
    // Another client loading with the same gate drop agrees.
    ASSERT_EQ(load("zt.x = 1;"), 1);
    EXPECT_EQ(js("zt.seed"), "19364");
}

TEST_F(host, handlers_get_the_tic_the_shown_riders_are_at)
{
    ASSERT_EQ(load("zt.got = []; zt.tic_handler = function (s) { zt.got.push(s * zt.tics_per_second); };"
                   "zt.frame_handler = function (s) { zt.got.push(-s * 128); };"
                   "zt.script_message_handler = function (m) { zt.got.push(m); };"),
              1);
    history_delay = 127;  // a spectator
    int tics[] = {0, 5, 126, 127, 200};
    for (int t : tics) {
        tic_counter = t;
        script_tic();
    }
    tic_counter = 300;
    script_frame();
    script_message("a b");
    EXPECT_EQ(js("zt.got.join(',')"), "0,0,0,0,73,-173,a b");
}

TEST_F(host, the_prelude_helpers_and_constants)
{
    ASSERT_EQ(load(""), 1);
    struct row {
        const char* expression;
        const char* expected;
    } rows[] = {
        {"zt.max_slots", "160"},
        {"zt.seconds_per_tic", "0.0078125"},
        {"zt.tics_per_second", "128"},
        {"Object.keys(this).join(',')", "performance,zt"},  // Duktape's own and "zt": the prelude adds no other
        {"zt.get_position(3)", "null"},
        {"zt.get_velocity(NaN)", "null"},
        {"zt.get_running_order().length", "0"},
        {"typeof zt.cache_pose_sequence", "function"},
    };
    for (const row& r : rows) EXPECT_EQ(js(r.expression), r.expected) << r.expression;
}

TEST(host_fatal, an_error_outside_any_protected_call_is_logged_before_the_abort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            script_context* c = script_context_create();
            duk_error(c->heap, DUK_ERR_ERROR, "%s", "boom");
        },
        "javascript fatal error: .*boom");
}

TEST_F(host, the_conversion_of_numbers_to_integers)
{
    struct row {
        double v;
        int32_t expected;
    } rows[] = {
        {2.9, 2}, {-2.9, -2}, {2147483647.0, INT32_MAX}, {2147483648.0, INT32_MIN}, {-2147483648.0, INT32_MIN},
        {-2147483649.0, INT32_MIN}, {1e300, INT32_MIN}, {-1e300, INT32_MIN}, {__builtin_nan(""), INT32_MIN},
        {__builtin_inf(), INT32_MIN},
    };
    for (const row& r : rows) EXPECT_EQ(script_to_int(r.v), r.expected) << r.v;
}

}  // namespace

namespace {

// A native that gives the processor away for twice the call's time limit,
// as a busy machine may take it from the game between two instructions.
int sleep_past_the_limit(duk_hthread*)
{
    timespec t = {0, 2 * script_time_limit_ms * 1000000L};
    nanosleep(&t, nullptr);
    return 0;
}

// Works past the call's time limit (processor time, as the limit counts),
// then grows a big block inside the same native, with no instruction
// boundary in between.
int work_then_grow(duk_hthread* ctx)
{
    timespec t0, t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    do clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    while ((t.tv_sec - t0.tv_sec) * 1000000000L + (t.tv_nsec - t0.tv_nsec) < 2L * script_time_limit_ms * 1000000L);
    duk_push_fixed_buffer(ctx, size_t(1) << 20);
    return 1;
}

// A context with one native as a global function.
script_context* context_with(const char* name, script_native function)
{
    script_context* c = script_context_create();
    if (!c) return nullptr;
    const char* const names[] = {name, nullptr};
    const script_native functions[] = {function};
    const int counts[] = {0};
    script_register_natives(c, "", names, functions, counts);
    return c;
}

TEST(host_time_limit, counts_the_scripts_own_work_not_time_the_processor_was_elsewhere)
{
    script_context* c = context_with("nap", sleep_past_the_limit);
    ASSERT_NE(c, nullptr);
    // After the nap the clock on the wall is past the limit; the loop's
    // instructions still reach the check, which must let them finish. Ten
    // thousand turns are some 40 checks and well under a millisecond of
    // work, a few even in a sanitizer build: far inside the limit (a
    // hundred thousand came near it there on a busy machine).
    EXPECT_EQ(script_eval(c, "nap(); for (var i = 0, s = 0; i < 10000; i++) s += i;"), 1) << script_last_message(c);
    EXPECT_EQ(script_eval(c, "for (;;) {}"), 0);
    EXPECT_NE(std::string(script_last_message(c)).find("execution timeout"), std::string::npos);
    script_context_destroy(c);
}

// A call out of time is cut at the next instruction boundary, or sooner in
// a native that grows a big block (as a join over a large array does).
TEST(host_time_limit, a_native_past_the_time_gets_no_big_block)
{
    script_context* c = context_with("work_then_grow", work_then_grow);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(script_eval(c, "f = function () { work_then_grow(); return 7; };"));
    EXPECT_EQ(script_call_path(c, "f", static_cast<const char*>(nullptr)), 1);
    EXPECT_EQ(c->timed_out, 1);
    EXPECT_NE(std::string(script_last_message(c)).find("alloc"), std::string::npos) << script_last_message(c);
    script_context_destroy(c);
}

}  // namespace
