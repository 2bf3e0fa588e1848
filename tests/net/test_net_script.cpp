// A track script in an online race: the client joins the test race server
// through the real race reset on the generated stadium, whose script then
// reads the riders' names the server gave and broadcasts a message tagged
// with the race the client is in (the id receivers check).
#include <duktape.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/game_state.h"
#include "core/vfs.h"
#include "game/lighting.h"
#include "game/race_reset.h"
#include "app/startup.h"
#include "net/client.h"
#include "net/reliable.h"
#include "net_fixture.h"
#include "physics/physics_world.h"
#include "physics/rider.h"
#include "script/script_api.h"
#include "script/script_host.h"
#include "ui/settings.h"

namespace {

namespace fs = std::filesystem;

struct online_script : net_test {
    fs::path home;
    decltype(lighting_texture_loader) saved_loader = lighting_texture_loader;

    void SetUp() override
    {
        net_test::SetUp();
        home = fs::temp_directory_path() / ("zt_online_script_" + std::to_string(getpid()));
        fs::create_directories(home);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        fs::path data = fs::canonical(fs::read_symlink("/proc/self/exe").parent_path() / ".." / "data");
        setenv("ZT_HOME", data.c_str(), 1);
        vfs_shutdown();
        vfs_build_index();
        physics_world_create();
        lighting_texture_loader = [](const char*) { return 0; };
        startup_options.learn_lines = 0;
        net_race_reset = reset_session;
        // The server names the track by the digest this build's stadium has.
        snprintf(selected_track, sizeof selected_track, "tracks/stadium");
        reset_session(nullptr, 0, 0, 0, 1000, 0);
        memcpy(loaded_digest, track_digest, 20);
    }
    void TearDown() override
    {
        script_message_permission = 0;
        script_unload();
        riders_destroy_all();
        track_free();
        lighting_texture_loader = saved_loader;
        physics_world_destroy();
        net_test::TearDown();
        vfs_shutdown();
        unsetenv("ZT_HOME");
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(home);
    }

    // The text of a JavaScript expression in the loaded script.
    static std::string js(const std::string& expression)
    {
        duk_context* ctx = current_script->heap;
        std::string code = "String(" + expression + ")";
        std::string value = duk_peval_string(ctx, code.c_str()) == 0 ? duk_safe_to_string(ctx, -1) : "<error>";
        duk_pop(ctx);
        return value;
    }
};

TEST_F(online_script, reads_the_server_names_and_broadcasts_in_its_race)
{
    join_race();
    ASSERT_NE(current_script, nullptr);
    // The server's rider infos named slots 1 and 2; slot 3 is empty.
    EXPECT_EQ(js("zt.get_rider_name(1)"), "One");
    EXPECT_EQ(js("zt.get_rider_name(2)"), "Two");
    EXPECT_EQ(js("zt.get_rider_name(3)"), "");
    EXPECT_EQ(js("zt.get_rider_name(160)"), "");

    // Allowed to broadcast, the script's message reaches the server as item
    // 32, tagged with the race the server named (7). Items go one at a
    // time, each acknowledged before the next.
    script_message_permission = 1;
    EXPECT_EQ(js("zt.broadcast_script_message('gate down')"), "undefined");
    std::string body;
    for (int round = 0; round < 64 && body.empty(); round++) {
        step();
        for (const bytes& p : received()) {
            if (p.empty() || p[0] != 17 || p.size() < 14) continue;
            if (p[13] == 32) body.assign(p.begin() + 14, p.end());
            send(server_ack(u32_at(p, 9)));
        }
    }
    EXPECT_EQ(net_client.race_id, 7);
    EXPECT_EQ(body, "7 gate down");
}

}  // namespace
