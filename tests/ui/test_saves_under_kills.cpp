// Saves killed part-way: the game's writers run in a child process with
// slowed writes (ZT_SLOW_WRITES), the child is killed at a random moment
// after its temporary appears, and the next start's clean-up runs. Every
// file must then hold the old bytes or the new ones whole, a set saved
// together must be all old or all new, and no temporary may stay behind.
// Every writer goes through the one replacement helper (the source check
// below), so these writers stand for all of them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>

#include "ui/cameras.h"
#include "game/series.h"
#include "ui/keycam.h"
#include "ui/settings.h"
#include "ui/ui_test_roots.h"
#include "support/source_root.h"

namespace {

namespace fs = std::filesystem;

struct kill_case {
    const char* name;
    std::vector<std::string> files;        // relative to the player's folder
    std::function<void(int version)> write;  // writes version 0 (old) or 1 (new)
};

class saves_under_kills_test : public ui_roots_test {
protected:
    std::vector<std::string> read_set(const kill_case& c)
    {
        std::vector<std::string> out;
        for (const auto& f : c.files) out.push_back(fs::exists(home + f) ? read_home(f) : std::string("<missing>"));
        return out;
    }

    int partials_left()
    {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(home)) {
            std::string name = e.path().filename().string();
            n += name.find(vfs_partial_suffix) != std::string::npos || name == vfs_journal_name;
        }
        return n;
    }

    bool any_partial() { return partials_left() > 0; }
};

// The points series standings of one small series.
points_series series_for(int version)
{
    points_series s{};
    snprintf(s.standings_name, sizeof s.standings_name, "@kill_standings");
    s.lineup_size = 15;
    s.events_done = 8;
    static series_event events[8];
    for (int e = 0; e < 8; e++)
        for (int k = 0; k <= s.lineup_size; k++) events[e].places[k] = (k + e + version * 3) % 16;
    s.events = events;
    return s;
}

// A set like the editor's save: three files committed together.
void write_set(int version)
{
    vfs_begin_set();
    for (const char* name : {"@tracks/k/billboards", "@tracks/k/timing_gates", "@tracks/k/statues"}) {
        vfs_stream* f = vfs_open_replacement(name);
        if (!f) return;
        for (int i = 0; i < 40; i++) vfs_printf(f, "%s line %d version %d\n", name, i, version);
        vfs_commit_replacement(f, name);
    }
    vfs_end_set();
}

TEST_F(saves_under_kills_test, a_kill_mid_write_leaves_the_old_files_or_the_new_ones_whole)
{
    const kill_case cases[] = {
        {"config", {"config"},
         [](int version) {
             settings_defaults();
             settings.fov.value = version ? 75.5 : 60;
             config_write();
         }},
        {"camera keys", {"keycam/kill.keys"},
         [](int version) {
             keyframe_list_init();
             keyframe_list.count = 0;
             for (int i = 0; i < 60; i++) {
                 free_camera.x = float(i + version * 1000);
                 keyframe_add(&free_camera, 60, i * 10);
             }
             keyframes_write("kill.keys");
         }},
        {"series standings", {"kill_standings"},
         [](int version) {
             points_series s = series_for(version);
             series_write_standings(&s);
         }},
        {"a set saved together", {"tracks/k/billboards", "tracks/k/timing_gates", "tracks/k/statues"}, write_set},
    };
    std::mt19937 rng(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.write(1);
        std::vector<std::string> fresh = read_set(c);
        c.write(0);
        std::vector<std::string> old = read_set(c);
        ASSERT_NE(old, fresh) << "the two versions must differ to tell them apart";
        ASSERT_EQ(partials_left(), 0);
        auto slowed_child = [&] {
            pid_t child = fork();
            if (child == 0) {
                setenv("ZT_SLOW_WRITES", "400", 1);
                c.write(1);
                _exit(0);
            }
            return child;
        };
        // How long a whole slowed write takes here: the kills are spread
        // over it (it chooses the moments only; nothing is timed).
        auto start = std::chrono::steady_clock::now();
        pid_t whole = slowed_child();
        ASSERT_GE(whole, 0);
        waitpid(whole, nullptr, 0);
        int span_us = int(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                              .count());
        c.write(0);
        int kept_old = 0, got_new = 0, cut_mid_write = 0;
        for (int round = 0; round < 24; round++) {
            pid_t child = slowed_child();
            ASSERT_GE(child, 0);
            // Wait for the first temporary (or the end), then kill at a
            // random moment of the write.
            int status = 0;
            bool ended = false;
            for (int spin = 0; spin < 20000 && !any_partial(); spin++) {
                if (waitpid(child, &status, WNOHANG) == child) {
                    ended = true;
                    break;
                }
                usleep(100);
            }
            if (!ended) {
                usleep(useconds_t(std::uniform_int_distribution<int>(0, span_us + span_us / 4)(rng)));
                cut_mid_write += any_partial();
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            }
            // The next start.
            vfs_clean_leftovers(home.c_str());
            EXPECT_EQ(partials_left(), 0) << "round " << round;
            std::vector<std::string> now = read_set(c);
            EXPECT_TRUE(now == old || now == fresh) << "round " << round << ": a file is cut or the set is mixed";
            kept_old += now == old;
            got_new += now == fresh;
            // Back to the old version for the next kill.
            c.write(0);
        }
        RecordProperty(std::string(c.name) + " kept old", kept_old);
        RecordProperty(std::string(c.name) + " new", got_new);
        EXPECT_GT(cut_mid_write, 0) << "no kill landed while a temporary existed";
        printf("%s: %d kills mid-write, %d kept the old files, %d the new\n", c.name, cut_mid_write, kept_old,
               got_new);
    }
}

TEST_F(saves_under_kills_test, a_finished_set_is_completed_and_stray_temporaries_go)
{
    // What a kill between the journal and the last rename leaves.
    write_home("tracks/k/a", "old a");
    write_home("tracks/k/b", "old b");
    write_home(std::string("tracks/k/b") + vfs_partial_suffix, "new b");
    write_home(std::string("tracks/k/") + vfs_journal_name, home + "tracks/k/a\n" + home + "tracks/k/b\n");
    // a was renamed already; b was not.
    write_home("tracks/k/a", "new a");
    // A temporary with no journal: a single write cut short.
    write_home(std::string("demos/default.ztdemo") + vfs_partial_suffix, "half a demo");
    write_home("demos/default.ztdemo", "whole old demo");
    EXPECT_EQ(vfs_clean_leftovers(home.c_str()), 1) << "the stray temporary is removed";
    EXPECT_EQ(read_home("tracks/k/a"), "new a");
    EXPECT_EQ(read_home("tracks/k/b"), "new b");
    EXPECT_EQ(read_home("demos/default.ztdemo"), "whole old demo");
    EXPECT_EQ(partials_left(), 0);
}

// Every file the game writes goes through the replacement helper: no other
// place opens a file for writing. The log is the one exception (it is
// appended to as the game runs, and a cut log loses nothing).
TEST(every_writer, opens_its_file_through_the_replacement_helper)
{
    const std::regex write_open(
        R"((\bvfs_open|\bvfs_open_into|\bopen_in_dir|\bfopen|\bfreopen)\s*\([^;]*"~?[wa][b+]*")");
    const char* folders[] = {"core", "platform", "gfx", "terrain", "physics", "ai", "game",
                             "net", "script", "ui", "editor", "app"};
    int files = 0;
    std::vector<std::string> offenders;
    for (const char* folder : folders) {
        for (const auto& e : fs::directory_iterator(fs::path(test_source_root()) / folder)) {
            if (e.path().extension() != ".cpp") continue;
            std::string rel = std::string(folder) + "/" + e.path().filename().string();
            if (rel == "core/vfs_stream.cpp" || rel == "platform/vesk_log.cpp") continue;
            files++;
            std::ifstream in(e.path());
            std::string line;
            for (int n = 1; std::getline(in, line); n++)
                if (std::regex_search(line, write_open)) offenders.push_back(rel + ":" + std::to_string(n) + ": " + line);
        }
    }
    EXPECT_GT(files, 100);
    for (const auto& o : offenders) ADD_FAILURE() << "writes around the replacement helper: " << o;
}

} // namespace
