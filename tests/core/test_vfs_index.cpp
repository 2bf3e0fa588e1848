// Search roots, "@" name resolution, the file index and ".saf" archives, and
// the data-root test of the start-up log.
#include <sys/stat.h>

#include <cstring>

#include <vector>

#include "tests/core/vfs_test_util.h"

#include "core/ripemd160.h"
#include "platform/vesk_log.h"
#include "core/progress.h"

using vfs_test::read_all;
using vfs_test::shell;
using vfs_test::write_all;

namespace {

// Builds archive bytes in the layout the index reads: one directory line per member, its byte
// size, a space and its name, then a "-" line, then every member's data back to back. For {{"m",
// "x"}} the result is "1 m\n-\nx".
std::string saf(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string directory, bytes;
    for (const auto& [name, data] : members) {
        directory += std::to_string(data.size()) + " " + name + "\n";
        bytes += data;
    }
    return directory + "-\n" + bytes;
}

// The fixture's roots, home first and the data root second, come from vfs_test::roots_fixture;
// listed() builds the index and copies its names in the order it gives them.
class vfs_index_test : public vfs_test::roots_fixture {
protected:
    std::vector<std::string> listed()
    {
        std::vector<std::string> names;
        // vfs_build_index returns a null-terminated array of names, so the loop stops at the first
        // null pointer.
        for (const char* const* n = vfs_build_index(); *n; n++) names.push_back(*n);
        return names;
    }
};

TEST_F(vfs_index_test, roots_come_from_the_environment)
{
    // Exactly two roots here: vfs_root past the last one returns nullptr rather than a stale
    // entry.
    EXPECT_EQ(vfs_root_count(), 2);
    EXPECT_EQ(std::string(vfs_root(0)), home);
    EXPECT_EQ(std::string(vfs_root(1)), data) << "with ZT_HOME set the program's folder is not searched";
    EXPECT_EQ(vfs_root(2), nullptr);
    EXPECT_EQ(vfs_data_root_index(), 1);

    // Without XDG_DATA_HOME the player's folder is under HOME; runs of "/"
    // and backslashes are tidied.
    vfs_shutdown();
    // vfs_shutdown just before drops the roots already worked out, so the next vfs_root call reads
    // the environment set below.
    unsetenv("XDG_DATA_HOME");
    // HOME is saved to be set back at the end; getenv may return null, kept then as an empty
    // string.
    const char* saved_home = getenv("HOME");
    std::string old_home = saved_home ? saved_home : "";
    // "//h\\x" comes out as "/h/x", and ".local/share/Zentrik/" is added to it.
    setenv("HOME", (tmp + "//h\\x").c_str(), 1);
    setenv("ZT_HOME", (tmp + "/d//").c_str(), 1);
    EXPECT_EQ(std::string(vfs_root(0)), tmp + "/h/x/.local/share/Zentrik/");
    EXPECT_EQ(std::string(vfs_root(1)), tmp + "/d/");

    // Without ZT_HOME the data root is the program's folder; with no HOME
    // either there is no player's folder and the data root is root 0.
    vfs_shutdown();
    unsetenv("ZT_HOME");
    unsetenv("HOME");
    EXPECT_EQ(vfs_root_count(), 1);
    EXPECT_EQ(std::string(vfs_root(0)), vfs_test::program_folder() + "/");
    EXPECT_EQ(vfs_data_root_index(), 0);
    setenv("HOME", old_home.c_str(), 1);
}

// Priority runs home root, data root, then archives in sorted order, and a direct ".gz" try comes
// before any archive.
TEST_F(vfs_index_test, priority_of_roots_gz_and_archives)
{
    write_all(home + "both.txt", "player");
    write_all(data + "both.txt", "data");
    write_all(data + "packed.txt", "loose");
    write_all(data + "only_gz.txt", "gzipped");
    // gzip replaces only_gz.txt with only_gz.txt.gz; -n leaves the name and time out of its
    // header.
    ASSERT_TRUE(shell("gzip -n " + data + "only_gz.txt"));
    // a.saf holds an only_gz.txt member that must lose to the loose gzipped file.
    write_all(data + "a.saf", saf({{"only_gz.txt", "from archive a"}, {"shared", "A"}, {"inside_only", "a"}}));
    // sub/B.saf sorts after a.saf, so its "shared" and "inside_only" lose; its "b_only.gz" member
    // is indexed as "b_only" with the gzip flag set.
    write_all(data + "sub/B.saf", saf({{"shared", "B"}, {"inside_only", "b"}, {"b_only.gz", ""}}));
    vfs_build_index();

    EXPECT_EQ(read_name("@both.txt"), "player") << "the player's folder wins over the data root";
    EXPECT_EQ(read_name("@only_gz.txt"), "gzipped") << "the direct .gz try comes before any archive";
    EXPECT_EQ(read_name("@shared"), "A") << "the archive that sorts first wins";
    EXPECT_EQ(read_name("@inside_only"), "a");
    EXPECT_EQ(read_name("@absent"), "<none>");

    // The index itself: files by lookup name relative to the root, members
    // by member name, priorities in order of roots and then archives.
    int gzip = 0;
    // vfs_index_find returns the winning entry and reports through its last argument whether the
    // name was found through ".gz".
    const vfs_index_entry* e = vfs_index_find("both.txt", &gzip);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->priority, 0);
    EXPECT_EQ(std::string(e->container), home + "both.txt");
    e = vfs_index_find("shared", &gzip);
    ASSERT_NE(e, nullptr);
    // Priorities count roots then archives: 0 home, 1 data root, 2 a.saf, 3 sub/B.saf.
    EXPECT_EQ(e->priority, 2);
    EXPECT_EQ(std::string(e->container), data + "a.saf");
    e = vfs_index_find("b_only", &gzip);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(gzip, 1);
    EXPECT_EQ(e->priority, 3);
    char text[256];
    int found = 0;
    // vfs_index_entry_text returns 0 once the index runs out, which ends the loop; the archive
    // file is listed as a loose entry in "lookup -> container" form.
    for (int i = 0; vfs_index_entry_text(i, text, sizeof text); i++)
        if (std::string(text) == "sub/B.saf -> " + data + "sub/B.saf") found++;
    EXPECT_EQ(found, 1);
    EXPECT_EQ(vfs_index_entry_text(vfs_index_count(), text, sizeof text), 0);
}

TEST_F(vfs_index_test, the_index_ignores_case_the_direct_tries_do_not)
{
    write_all(data + "Tracks/Mud/DESC", "muddy");
    write_all(data + "tracks/dry/desc", "dry");
    // Before the index is built, only an exact spelling on disk opens.
    EXPECT_EQ(read_name("@tracks/mud/desc"), "<none>") << "no index yet: only the exact name opens";
    EXPECT_EQ(read_name("@Tracks/Mud/DESC"), "muddy");
    std::vector<std::string> names = listed();
    EXPECT_EQ(read_name("@tracks/mud/desc"), "muddy");
    EXPECT_TRUE(vfs_exists("TRACKS/MUD/desc"));
    EXPECT_FALSE(vfs_exists("tracks/mud"));
    // "tracks/dry" sorts before "Tracks/Mud" because case is set aside and d comes before m.
    EXPECT_EQ(names, (std::vector<std::string>{"tracks/dry/desc", "Tracks/Mud/DESC"})) << "sorted ignoring case";
    // A second call returns the same array, so the walk runs once per vfs_shutdown.
    EXPECT_EQ(vfs_build_index(), vfs_build_index()) << "built once";
}

TEST_F(vfs_index_test, doubled_and_back_slashes_reach_loose_files_and_members_alike)
{
    // Archive members keep one "/" between parts however the directory wrote
    // them, and the walk joins loose files with one "/"; names written with
    // "//" or a backslash must find both the same way.
    write_all(data + "tracks/loose/desc", "loose");
    // The gzipped bytes come from a file in tmp, outside the roots, so only the archive member
    // carries them.
    write_all(tmp + "/zipped", "zipped");
    ASSERT_TRUE(shell("gzip -n " + tmp + "/zipped"));
    std::string zipped = read_all(tmp + "/zipped.gz");
    write_all(data + "pack.saf", saf({{"tracks//packed/desc", "packed"}, {"tracks/gz/desc.gz", zipped}}));
    vfs_build_index();
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"@tracks//loose/desc", "loose"},   {"@tracks/packed/desc", "packed"},
        {"@tracks//packed/desc", "packed"}, {"@tracks\\packed///desc", "packed"},
        {"@TRACKS//PACKED/DESC", "packed"}, {"@tracks//gz//desc", "zipped"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_name(c.name), c.expected) << c.name;
    EXPECT_TRUE(vfs_exists("tracks//packed/desc"));
    EXPECT_TRUE(vfs_exists("tracks/loose//desc"));
    int gzip = 0;
    // Doubled slashes are folded before lookup; the entry's own lookup name keeps its ".gz".
    const vfs_index_entry* e = vfs_index_find("tracks//gz/desc", &gzip);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(gzip, 1);
    EXPECT_STREQ(e->lookup, "tracks/gz/desc.gz");
}

TEST_F(vfs_index_test, among_equal_priorities_the_exact_case_wins)
{
    // All three names match "foo" ignoring case within one archive, so they share a priority.
    write_all(data + "m.saf", saf({{"Foo", "upper"}, {"foo", "lower"}, {"FOO.gz", ""}}));
    vfs_build_index();
    EXPECT_EQ(read_name("@foo"), "lower");
    EXPECT_EQ(read_name("@Foo"), "upper");
    // With no exact spelling the tie goes to the entry that sorts first, here "Foo".
    EXPECT_EQ(read_name("@fOO"), "upper") << "no exact match: the first in sorted order";
}

TEST_F(vfs_index_test, names_that_leave_the_roots_are_refused)
{
    write_all(tmp + "/secret", "outside");
    write_all(data + "sub/inside", "inside");
    // Parent steps with either slash, absolute paths with either slash, and a bare ".." all leave
    // the roots.
    const char* refused[] = {"@../secret", "@../../secret", "@sub/../../secret", "@..\\secret",
                             "@sub\\..\\..\\secret", "@/etc/hostname", "@\\etc\\hostname", "@.."};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_name(name), "<none>");
        // Writes through a refused name are refused too, not only reads.
        EXPECT_EQ(vfs_open(name, "wb"), nullptr);
    }
    EXPECT_EQ(read_name("@sub/./inside"), "inside");
    EXPECT_EQ(read_name("@sub\\inside"), "inside");
    EXPECT_EQ(read_name("@sub//inside"), "inside");
    EXPECT_EQ(read_name("@sub/..inside"), "<none>") << "a name merely starting with dots is an ordinary name";
    // A path that does not fit fails instead of opening a shorter name.
    std::string long_name(600, 'n');
    write_all(data + long_name.substr(0, 511 - data.size()), "cut");
    EXPECT_EQ(read_name("@" + long_name), "<none>");
    EXPECT_EQ(vfs_open(("@" + long_name).c_str(), "wb"), nullptr);
}

// Names from a track, a script, a demo or a server: a plain path (which
// the program's own reads still take) or one leaving the roots is refused
// with one line naming the item, a file past the item's size limit too;
// devices and FIFOs are refused on every read, and the open never waits.
TEST_F(vfs_index_test, untrusted_names_oversized_files_and_non_files_are_refused)
{
    write_all(tmp + "/secret", "outside");
    write_all(data + "sub/inside", "inside");
    // A FIFO under the data root: an open that waited for a writer would hang the test.
    ASSERT_EQ(mkfifo((data + "sub/fifo").c_str(), 0600), 0);
    // A link to a device inside the data root, so the name itself passes the root checks.
    ASSERT_EQ(symlink("/dev/zero", (data + "sub/zero").c_str()), 0);
    std::string plain = tmp + "/secret";
    const struct {
        std::string name;
        uint32_t limit;
        std::string line;
    } refused[] = {
        {plain, 100, "Refused sound '" + plain + "'"},
        {"../../../../../../../.." + plain, 100, "Refused sound '../"},
        {"sub/inside", 100, "Refused sound 'sub/inside'"},
        {"@../secret", 100, "Refused sound '@../secret'"},
        {"/dev/zero", 100, "Refused sound '/dev/zero'"},
        {"@sub/fifo", 100, "sub/fifo': not a regular file"},
        {"@sub/zero", 100, "sub/zero': not a regular file"},
        {"@sub/inside", 5, "6 bytes, more than the 5 a sound may have"},
    };
    // Counts recent console lines holding the text; each refusal must log exactly one such line.
    auto lines_with = [](const std::string& text) {
        int n = 0;
        for (int k = 0; k < console_line_count; k++)
            n += strstr(console_recent_line(console_line_count, k), text.c_str()) != nullptr;
        return n;
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        console_clear();
        // The kind passed, "sound", is the item named in the refusal line.
        EXPECT_EQ(vfs_open_untrusted(r.name.c_str(), "sound", r.limit), nullptr);
        EXPECT_EQ(lines_with(r.line), 1);
    }
    // The file holds 6 bytes ("inside"): with a limit of 5 it is refused, with 6 it opens, so the
    // limit counts as allowed.
    vfs_stream* s = vfs_open_untrusted("@sub/inside", "sound", 6);
    ASSERT_NE(s, nullptr);
    vfs_close(s);
    // The program's own plain paths still open; a FIFO or device does not.
    s = vfs_open(plain.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    vfs_close(s);
    EXPECT_EQ(vfs_open((data + "sub/fifo").c_str(), "rb"), nullptr);
    EXPECT_EQ(vfs_open("/dev/zero", "rb"), nullptr);
}

TEST_F(vfs_index_test, bad_archives_keep_what_is_sound)
{
    struct archive_case {
        const char* what;
        std::string bytes;
        std::vector<std::string> members; // expected in the index
        const char* message;
    };
    const archive_case cases[] = {
        {"sound", saf({{"m1", "one"}, {"m2", "two"}}), {"m1", "m2"}, nullptr},
        {"directory cut short", "3 m1\n3 m2\n", {}, "directory cut short"},
        {"line without a line break", "0 m1\n0 m2", {"m1"}, "without a line break"},
        {"line without digits", "0 m1\nxx m2\n-\n", {"m1"}, "bad directory line"},
        {"size beyond the end", "3 m1\n999 m2\n1 m3\n-\nabcdefg", {"m1"}, "runs past the end"},
        {"size beyond 2^31", "3 m1\n99999999999999999999 m2\n-\nabc", {"m1"}, "runs past the end"},
        {"empty file", "", {}, "directory cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Dropping the old index and the whole data folder leaves x.saf as the only file walked.
        vfs_shutdown();
        console_clear();
        std::filesystem::remove_all(data);
        write_all(data + "x.saf", c.bytes);
        std::vector<std::string> names = listed();
        // The archive is itself indexed as a loose file, so it is removed before comparing
        // members.
        names.erase(std::remove(names.begin(), names.end(), "x.saf"), names.end());
        EXPECT_EQ(names, c.members);
        if (c.message) {
            // Each faulty archive's message must name both the fault and the archive file.
            EXPECT_NE(last_message().find(c.message), std::string::npos) << last_message();
            EXPECT_NE(last_message().find("x.saf"), std::string::npos) << last_message();
        } else {
            EXPECT_EQ(last_message(), "");
        }
    }
}

TEST_F(vfs_index_test, members_named_saf_are_not_read_as_archives)
{
    // inner.saf is listed as a plain member; its own member "deep" is never indexed.
    std::string inner = saf({{"deep", "never listed"}});
    write_all(data + "outer.saf", saf({{"inner.saf", inner}}));
    std::vector<std::string> names = listed();
    EXPECT_EQ(names, (std::vector<std::string>{"inner.saf", "outer.saf"}));
}

namespace {

// The spinner turns the index asks for, counted through the progress hook
// the program points at the loading screens.
uint32_t tick_count;
// tick_count is never reset, so each test compares the count before and after its own work.
void count_tick() { tick_count++; }

struct counted_ticks {
    // Points the progress tick at the counter for the test's scope; the destructor puts the
    // program's hooks back.
    counted_ticks() { progress.tick = count_tick; }
    ~counted_ticks() { progress_hooks_reset(); }
};

}  // namespace

TEST_F(vfs_index_test, walks_nested_folders_without_following_folder_links)
{
    counted_ticks counting;
    write_all(data + "a/b/c/d/file", "deep");
    write_all(data + "a/top", "top");
    // A folder link back to the data root: following it would walk the tree again without end, so
    // "loop" is neither listed nor walked.
    ASSERT_EQ(symlink(data.c_str(), (data + "a/b/loop").c_str()), 0);
    // A link to a file is kept and read through, unlike a link to a folder.
    ASSERT_EQ(symlink((data + "a/top").c_str(), (data + "a/link_to_top").c_str()), 0);
    uint32_t ticks = tick_count;
    std::vector<std::string> names = listed();
    EXPECT_EQ(names, (std::vector<std::string>{"a/b/c/d/file", "a/link_to_top", "a/top"}));
    // One spinner turn per folder walked: the player's folder (absent), the
    // data root, a, b, c and d.
    EXPECT_EQ(tick_count - ticks, 6u);
    EXPECT_EQ(read_name("@a/link_to_top"), "top");
}

TEST_F(vfs_index_test, the_spinner_turns_once_per_folder_and_archive)
{
    counted_ticks counting;
    // Writing h creates the player's folder, so it counts as a walked folder here.
    write_all(home + "h", "");
    write_all(data + "one.saf", saf({{"m", "x"}}));
    write_all(data + "f/two.saf", saf({{"n", "y"}}));
    uint32_t ticks = tick_count;
    vfs_build_index();
    // Three folders (home, the data root and f) and two archives.
    EXPECT_EQ(tick_count - ticks, 3u + 2u);
}

TEST_F(vfs_index_test, writes_land_in_the_players_folder)
{
    write_all(data + "config", "from data");
    // The write goes to the player's folder although the data root already holds "config", and it
    // leaves that copy as it was.
    vfs_stream* s = vfs_open("@config", "wb");
    ASSERT_NE(s, nullptr);
    vfs_puts(s, "mine");
    vfs_close(s);
    EXPECT_EQ(read_all(home + "config"), "mine");
    EXPECT_EQ(read_all(data + "config"), "from data");
    EXPECT_EQ(read_name("@config"), "mine");
    char path[vfs_path_max];
    // Backslashes and doubled slashes become single "/" in the path a write resolves to.
    ASSERT_EQ(vfs_resolve_for_write("@a\\b//c", path, sizeof path), 1);
    EXPECT_EQ(std::string(path), home + "a/b/c");
}

// The data-root test against the generator's own stock archive.
class startup_log_test : public vfs_test::roots_fixture {
protected:
    // The generator's stock archive, found beside the test program's folder.
    std::string stock = vfs_test::program_folder() + "/../data/" + vfs_stock_archive_name;
    std::string log_path;

    void SetUp() override
    {
        roots_fixture::SetUp();
        vesk_log_reset_for_tests();
        // With VESK_LOGFILE unset the log is expected at lastlog.txt in the player's folder.
        unsetenv("VESK_LOGFILE");
        log_path = home + "lastlog.txt";
    }
    void TearDown() override
    {
        vesk_log(nullptr);
        vesk_log_reset_for_tests();
        roots_fixture::TearDown();
    }
};

TEST_F(startup_log_test, stock_archive_digest_is_the_generators)
{
    ASSERT_TRUE(std::filesystem::exists(stock)) << stock;
    std::string bytes = read_all(stock);
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    // Only the first 1048576 bytes are digested, matching a file of any length against the stored
    // digest.
    ripemd160_update(&ctx, bytes.data(), bytes.size() < 1048576 ? bytes.size() : 1048576);
    ripemd160_final(&ctx);
    // digest_hex_equal compares the stored hex text with the binary digest just computed.
    EXPECT_EQ(digest_hex_equal(vfs_stock_archive_digest, ctx.digest), 1)
        << "the stock archive changed: update vfs_stock_archive_digest";
}

TEST_F(startup_log_test, finds_the_stock_archive_and_opens_the_log)
{
    std::string bytes = read_all(stock);
    ASSERT_FALSE(bytes.empty());
    write_all(data + vfs_stock_archive_name, bytes);
    // Returns 1 only when the data root holds the stock archive with the expected digest.
    EXPECT_EQ(open_startup_log(), 1);
    vesk_log("after\n");
    std::string log = read_all(log_path);
    EXPECT_EQ(log.find("VESK_LOGFILE"), std::string::npos);
    EXPECT_NE(log.find("Logfile \"" + log_path + "\" opened"), std::string::npos) << log;
    EXPECT_NE(log.find("after"), std::string::npos);
}

TEST_F(startup_log_test, a_player_folder_holding_percent_signs_names_the_log)
{
    // The folder is the player's own text; printf would read "%s%n%s" as
    // conversions (and "%n" as a store through a stray pointer).
    std::string odd_home = tmp + "/100% sure %s%n%s/Zentrik/";
    // The folder name reaches the log as plain text; root 0 gets "/Zentrik/" appended.
    setenv("XDG_DATA_HOME", (tmp + "/100% sure %s%n%s").c_str(), 1);
    vfs_shutdown();
    ASSERT_EQ(std::string(vfs_root(0)), odd_home);
    // No stock archive sits in this data root, so the result is 0 while the log still opens.
    EXPECT_EQ(open_startup_log(), 0);  // no data root here; the log opens regardless
    vesk_log("after %d\n", 7);
    std::string log = read_all(odd_home + "lastlog.txt");
    EXPECT_NE(log.find("Logfile \"" + odd_home + "lastlog.txt\" opened\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] after 7\n"), std::string::npos) << log;
}

TEST_F(startup_log_test, a_modified_or_missing_archive_is_not_the_data_root)
{
    std::string bytes = read_all(stock);
    ASSERT_FALSE(bytes.empty());
    // Flipping one bit in the middle makes the digest differ, so the folder no longer counts as
    // the data root.
    bytes[bytes.size() / 2] ^= 1;
    write_all(data + vfs_stock_archive_name, bytes);
    EXPECT_EQ(open_startup_log(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(home)) << "the player's folder is created either way";
    // With the archive gone the answer stays 0.
    std::filesystem::remove(data + vfs_stock_archive_name);
    EXPECT_EQ(open_startup_log(), 0);
}

} // namespace
