/*
 * Gives the script tests a throwaway data root whose track folder holds the script under test,
 * loaded through the real script host. SetUp points the environment at a fresh temporary
 * directory, resets the virtual file system, message log and object tables, and swaps in stub
 * texture and print hooks. use_generated_track may then move the data root to the generated data
 * and load terrain and objects, setting the generated flag that TearDown checks before freeing
 * audio and terrain. load rewrites the script, rebuilds the file index and reloads. js and
 * log_count read results back from the engine and the log.
 */
#include "script_fixture.h"

#include <duktape.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/game_state.h"
#include "core/vfs.h"
#include "app/startup.h"
#include "game/track_objects.h"
#include "platform/vesk_audio.h"
#include "script/script_host.h"
#include "script/script_sound.h"
#include "terrain/terrain.h"
#include "terrain/terrain_load.h"
#include "core/message_log.h"

namespace {

// Stands in for texture loading: any name containing "missing" fails with 0, and any other gets
// 100 plus its length, so "tree.png" (8 characters) gives 108.
int fake_texture(const char* name)
{
    return strstr(name, "missing") ? 0 : 100 + int(strlen(name));
}

void quiet(const char*) {}

}  // namespace

void script_fixture::SetUp()
{
    // mkdtemp fills in the Xs in place, so the buffer must be a writable array and not a literal.
    char pattern[] = "/tmp/zt_script_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    tmp = pattern;
    std::filesystem::create_directories(tmp + "/home");
    std::filesystem::create_directories(tmp + "/data/tracks/t");
    setenv("XDG_DATA_HOME", (tmp + "/home").c_str(), 1);
    setenv("ZT_HOME", (tmp + "/data").c_str(), 1);
    // Dropped here so that the next index is built under the new data root.
    vfs_shutdown();
    console_clear();
    track_object_services_reset();
    track_object_hooks.texture_load = fake_texture;
    track_object_hooks.console_print = quiet;
    track_objects_free();
    track_objects_init();
    tic_counter = 0;
    history_delay = 0;
    gate_drop_tic = 1700;
}

void script_fixture::TearDown()
{
    script_unload();
    script_sounds_release();
    // Only use_generated_track opens audio and loads terrain, so only then are they released.
    if (generated) {
        vesk_audio_close(main_audio);
        main_audio = nullptr;
        terrain_free(&track_terrain);
    }
    track_objects_free();
    track_object_services_reset();
    vfs_shutdown();
    unsetenv("ZT_HOME");
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(tmp);
}

void script_fixture::write_data_file(const std::string& name, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(tmp + "/data/" + name).parent_path());
    std::ofstream(tmp + "/data/" + name, std::ios::binary) << bytes;
}

int script_fixture::use_generated_track(const std::string& name)
{
    // Tests run in build/tests; the generator writes build/data.
    std::filesystem::path data = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "data";
    setenv("ZT_HOME", data.c_str(), 1);
    vfs_shutdown();
    track_object_services_reset();
    track_object_hooks.console_print = quiet;
    generated = true;
    track = "tracks/" + name;
    main_audio = vesk_audio_open_readback(22050);
    // On failure this returns before the object pools are made or any object file is read.
    if (!terrain_load(&track_terrain, ("@" + track).c_str())) return 0;
    flying_pool_create();
    // Marks where file-loaded objects begin, ahead of the billboards and statues loaded below.
    track_objects.first_file_billboard = track_objects.billboards.count;
    track_objects.first_file_statue = track_objects.statues.count;
    billboards_load(("@" + track + "/billboards").c_str());
    statues_load(("@" + track + "/statues").c_str());
    return 1;
}

int script_fixture::load(const std::string& source)
{
    script_unload();
    script_sounds_release();
    std::string file = generated ? tmp + "/home/Zentrik/" + track + "/nofrills.js" : tmp + "/data/" + track + "/frills.js";
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << source;
    vfs_shutdown();  // the file index is built again with the new file
    vfs_build_index();
    char path[256];
    script_path_for_track(track.c_str(), path, sizeof path);
    return script_load(path);
}

std::string script_fixture::js(const std::string& expression)
{
    if (!current_script) return "<no script>";
    // Read straight off the engine's stack: zt.message is rate-limited.
    duk_context* ctx = current_script->heap;
    // Wrapping in String() turns any result, including undefined, into text that
    // duk_safe_to_string returns as is.
    std::string code = "String(" + expression + ")";
    if (duk_peval_string(ctx, code.c_str()) != 0) {
        std::string error = std::string("<error ") + duk_safe_to_string(ctx, -1) + ">";
        // Each path pops its one result, so repeated calls leave the stack as they found it.
        duk_pop(ctx);
        return error;
    }
    std::string value = duk_safe_to_string(ctx, -1);
    duk_pop(ctx);
    return value;
}

int script_fixture::log_count(const std::string& text) const
{
    int n = 0;
    for (int k = 0; k < console_line_count; k++) {
        const char* line = console_recent_line(console_line_count, k);
        // Counts lines rather than matches, so a line holding the text twice still counts once.
        if (line && strstr(line, text.c_str())) n++;
    }
    return n;
}
