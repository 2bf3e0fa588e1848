// The texture and terrain options through the running program: "--debug"
// and "--super-debug" print what a track author needs (textures that do not
// open, the texture memory around the ground tiles, the height digest), and
// the texture detail options and settings change how much texture memory
// the race's textures take.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "gfx/texture.h"
#include "support/temp_dir.h"
#include "support_zentrik.h"

namespace {

// A run that loads the practice track and quits on its third frame.
zentrik_result run_practice(zentrik_setup& setup, std::vector<std::string> extra)
{
    std::vector<std::string> args = {"--track", "practice", "--nosound", "--console-commands", "/echo a;/echo b;/quit"};
    args.insert(args.end(), extra.begin(), extra.end());
    zentrik_result r = run_zentrik(setup, args);
    EXPECT_EQ(r.status, 0) << r.err << r.log;
    return r;
}

// The number logged as "<n> bytes texture memory used <what>", -1 when absent.
long long texture_memory_line(const std::string& log, const std::string& what)
{
    for (const std::string& line : log_lines(log)) {
        long long n = 0;
        char rest[128] = "";
        if (sscanf(line.c_str(), "%lld bytes texture memory used %127[^\n]", &n, rest) == 2 && what == rest) return n;
    }
    return -1;
}

bool has_digest_line(const std::string& log)
{
    for (const std::string& line : log_lines(log))
        if (line.size() == 40 && line.find_first_not_of("0123456789abcdef") == std::string::npos) return true;
    return false;
}

TEST(debug_output, the_debug_levels_print_texture_and_terrain_lines)
{
    struct row {
        const char* option;
        bool memory_lines, digest, missing_texture;
    };
    const row rows[] = {
        {nullptr, false, false, false},
        {"--debug", true, false, true},
        {"--super-debug", true, true, true},
    };
    for (const row& r : rows) {
        zentrik_setup setup;
        // A billboard of the player's own copy of the track names a texture
        // that is nowhere.
        std::filesystem::create_directories(setup.player_folder() + "/tracks/practice");
        write_whole_file(setup.player_folder() + "/tracks/practice/billboards", "[ 10 0 10 ] 2 1 @no_such_texture.png\n");
        std::vector<std::string> extra;
        if (r.option) extra.push_back(r.option);
        zentrik_result got = run_practice(setup, extra);
        const char* name = r.option ? r.option : "(none)";
        EXPECT_EQ(texture_memory_line(got.log, "before ground tiles loaded") >= 0, r.memory_lines) << name;
        EXPECT_EQ(texture_memory_line(got.log, "after ground tiles loaded") >= 0, r.memory_lines) << name;
        EXPECT_EQ(has_digest_line(got.log), r.digest) << name;
        EXPECT_EQ(got.log.find("Can't open texture \"@no_such_texture.png\"") != std::string::npos, r.missing_texture)
            << name << "\n" << got.log;
    }
}

// Texture memory once the race is loaded, in a run of the program in this
// process with these settings and options.
uint64_t memory_seen = 0;
void memory_hook(int frame)
{
    if (frame != 2) return;
    memory_seen = texture_memory;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

uint64_t race_texture_memory(const std::string& config, std::vector<std::string> extra)
{
    zentrik_setup setup;
    setup.config += config;
    zentrik_environment_here(setup);
    static bool held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    EXPECT_TRUE(held) << SDL_GetError();
    memory_seen = 0;
    frame_hook = memory_hook;
    std::vector<std::string> words = {"zentrik", "--track", "practice", "--nosound", "--console-commands", "/echo a"};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    EXPECT_EQ(game_main(int(argv.size()), argv.data()), 0) << read_whole_file(setup.log_path());
    frame_hook = nullptr;
    return memory_seen;
}

TEST(texture_detail, the_setting_and_the_option_drop_levels_from_large_textures)
{
    const std::string plain = "texture_compress=No\n";
    // The first run in a process counts 256 KB less than every later one
    // whatever the detail; the compared runs all come after it.
    race_texture_memory(plain, {});
    uint64_t full = race_texture_memory(plain + "model_texture_detail=10\n", {});
    uint64_t reduced = race_texture_memory(plain + "model_texture_detail=6\n", {});
    uint64_t by_option = race_texture_memory(plain + "model_texture_detail=10\n", {"--texture-detail", "4"});
    uint64_t option_full = race_texture_memory(plain + "model_texture_detail=6\n", {"--texture-detail", "0"});
    printf("race textures: %llu bytes at full detail, %llu four levels down, %llu by the option, %llu option 0\n",
           (unsigned long long)full, (unsigned long long)reduced, (unsigned long long)by_option,
           (unsigned long long)option_full);
    ASSERT_GT(full, 0u);
    // Textures above 128 x 128 lose levels down to 128 x 128: the rider's
    // 256 x 256 bike skin at the least, whose chain of 3-byte pixels loses
    // three quarters of 256 x 256 x 3 x 4/3 bytes.
    EXPECT_GE(full - reduced, 196608u);
    EXPECT_EQ(by_option, reduced);
    EXPECT_EQ(option_full, full);
}

TEST(texture_compression, compress_textures_always_packs_every_png)
{
    race_texture_memory("", {});  // the first run of a process, as above
    uint64_t no = race_texture_memory("texture_compress=No\n", {});
    uint64_t always = race_texture_memory("texture_compress=Always\n", {});
    printf("race textures: %llu bytes uncompressed, %llu compressed\n", (unsigned long long)no,
           (unsigned long long)always);
    // The driver's block formats keep 4 or 8 bits a pixel against 24 or 32:
    // a half is far inside that whatever it picks, with the few non-PNG
    // textures left as they are.
    EXPECT_LT(always * 2, no);
}

} // namespace
