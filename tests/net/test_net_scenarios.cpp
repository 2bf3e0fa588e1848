// The client against the test race server on loopback: the handshake and
// its variants, the state exchange, the clock, file transfer, restart and
// redirect, and the fake lag and loss queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/game_state.h"
#include "core/ripemd160.h"
#include "core/vfs.h"
#include "app/startup.h"
#include "game/state_history.h"
#include "net/client.h"
#include "net/reliable.h"
#include "net_fixture.h"
#include "physics/setup.h"
#include "support/temp_dir.h"
#include "core/message_log.h"

namespace {

using scenario = net_test;

// ---- 1. Handshake ------------------------------------------------------------

TEST_F(scenario, handshake_walks_every_state_with_the_right_packets)
{
    startup_options.password = "secret";
    net_set_server(fake_server_name(server).c_str());
    step();
    auto got = received();
    ASSERT_EQ(types_of(got), std::vector<int>{0});
    // The hello is 21 bytes. Offset 1 is 1 because the password was set above, offset 9 carries
    // the protocol number, and the nonce at offset 13 is the value kept in net_client.nonce, which
    // comes back later in the info packet.
    EXPECT_EQ(got[0].size(), 21u);
    EXPECT_EQ(u32_at(got[0], 1), 1u);   // a password is set
    EXPECT_EQ(u32_at(got[0], 9), 43u);  // protocol number
    uint32_t nonce = u32_at(got[0], 13);
    EXPECT_EQ(nonce, net_client.nonce);

    // The welcome gives the slot (0), the connection (0xA1B2C3D4) and the version; 6 is accepted
    // here, while 5 ends in a version mismatch in the next test.
    deliver(server_welcome(0, 0xA1B2C3D4u, 6));
    got = received();
    ASSERT_EQ(types_of(got), std::vector<int>{3});
    const bytes& info = got[0];
    // The info packet starts with the slot from the welcome at offset 1 and the connection at
    // offset 5.
    EXPECT_EQ(u32_at(info, 1), 0u);
    EXPECT_EQ(u32_at(info, 5), 0xA1B2C3D4u);
    // The proof: digest bytes 3, 2, 1, 0 of RIPEMD-160(password, connection LE).
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, "secret", 6);
    // The connection 0xA1B2C3D4 is hashed little-endian, lowest byte first, after the six password
    // bytes.
    const uint8_t le[4] = {0xD4, 0xC3, 0xB2, 0xA1};
    ripemd160_update(&ctx, le, 4);
    ripemd160_final(&ctx);
    // Only the first four digest bytes go out, in reverse order, at offsets 9 to 12.
    EXPECT_EQ(info[9], ctx.digest[3]);
    EXPECT_EQ(info[10], ctx.digest[2]);
    EXPECT_EQ(info[11], ctx.digest[1]);
    EXPECT_EQ(info[12], ctx.digest[0]);
    EXPECT_EQ(u32_at(info, 17), nonce);
    // After the fixed header, the rest of the packet from offset 41 is text: bike and four
    // textures joined by '|', then number and name on their own lines.
    std::string text(info.begin() + 41, info.end());
    std::string want = std::string(player_setup.bike) + "|" + player_setup.rider_texture + "|" +
                       player_setup.bike_texture + "|" + player_setup.wheel_texture + "|" +
                       player_setup.head_texture + "\n" + player_setup.number + "\n" + player_setup.name;
    EXPECT_EQ(text, want);

    // Race id 7, 3 laps and tic 1600 with the digest of the loaded track. The reply is a 13-byte
    // type 5 packet echoing the race id at offset 9.
    deliver(server_race(7, 0, 3, 1600, loaded_digest, "tracks/stadium"));
    got = received();
    ASSERT_EQ(types_of(got), std::vector<int>{5});
    EXPECT_EQ(got[0].size(), 13u);
    EXPECT_EQ(u32_at(got[0], 9), 7u);
    // Repeated once a second while nothing comes.
    step(127);
    EXPECT_TRUE(received().empty());
    step(1);
    EXPECT_EQ(types_of(received()), std::vector<int>{5});

    // Each rider info is answered with a 17-byte type 7 packet whose offset 13 names the slot.
    // Slot 2's text has no '|' part, and its name is still stored.
    deliver(server_rider_info(7, 1, "kx250f(2008)|@r1|@b1|@w1|@h1\n12\nOne"));
    deliver(server_rider_info(7, 2, "cr125\n34\nTwo"));
    got = received();
    ASSERT_EQ(types_of(got), (std::vector<int>{7, 7}));
    EXPECT_EQ(got[0].size(), 17u);
    EXPECT_EQ(u32_at(got[1], 13), 2u);  // last info slot
    EXPECT_STREQ(net_rider_infos[1].rider_skin, "@r1");
    EXPECT_STREQ(net_rider_infos[2].name, "Two");

    // The client's own riding info triggers one race reset. The own slot gets kind 1, the two
    // informed slots kind 5, and slot 3 stays 0. The reset is called with 3 laps, the client moves
    // to loaded, and a type 9 packet goes out.
    deliver(server_riding(7, 0, "yz250f(2017)\n999\nMe"));
    ASSERT_EQ(reset_calls.size(), 1u);
    EXPECT_EQ(reset_calls[0].kinds[0], 1);
    EXPECT_EQ(reset_calls[0].kinds[1], 5);
    EXPECT_EQ(reset_calls[0].kinds[2], 5);
    EXPECT_EQ(reset_calls[0].kinds[3], 0);
    EXPECT_EQ(reset_calls[0].kinds[160], 1600);  // the gate-drop tic
    EXPECT_EQ(reset_calls[0].laps, 3);
    EXPECT_EQ(net_client.state, client_loaded);
    EXPECT_EQ(types_of(received()), std::vector<int>{9});

    // A clock packet for race 7 moves loaded to racing and logs the race message, here "3 laps"
    // from time 0 and 3 laps.
    deliver(server_clock(7, 1500, 0));
    EXPECT_EQ(net_client.state, client_racing);
    EXPECT_TRUE(log_has("3 laps"));
}

TEST(net_race_message, laps_minutes_and_both)
{
    struct row {
        int32_t time, laps;
        const char* text;
    };
    // 38400 tics are 5 minutes; half a minute less rounds up to 5 too.
    const row rows[] = {{0, 3, "3 laps"}, {38400, 0, "5 minutes"}, {38400, 2, "5 minutes + 2 laps"},
                        {38400 - 64 * 60, 0, "5 minutes"}, {38400 - 64 * 60 - 1, 0, "4 minutes"}};
    for (const row& r : rows) {
        char text[64];
        net_race_message(r.time, r.laps, text, int(sizeof text));
        EXPECT_STREQ(text, r.text);
    }
}

TEST_F(scenario, handshake_variants_end_in_leaving)
{
    // A wrong version; an unknown track; a digest that differs in one byte.
    connect();
    // Version 5 ends the handshake at once: the mismatch is logged, the state becomes leaving and
    // a type 15 packet is sent.
    deliver(server_welcome(0, 1, 5));
    EXPECT_TRUE(log_has("Server version does not match client version"));
    EXPECT_EQ(net_client.state, client_leaving);
    EXPECT_EQ(types_of(received()), std::vector<int>{15});

    // Each variant starts again from a reset client, and received() drains the packets left from
    // the previous one.
    net_reset();
    received();
    connect();
    deliver(server_welcome(0, 1, 6));
    deliver(server_race(7, 0, 3, 1600, loaded_digest, "no such track"));
    EXPECT_TRUE(log_has("Can't find track 'no such track'"));
    EXPECT_EQ(net_client.state, client_leaving);

    net_reset();
    received();
    connect();
    deliver(server_welcome(0, 1, 6));
    uint8_t flipped[20];
    memcpy(flipped, loaded_digest, 20);
    // Only the last byte differs. The mismatch is logged once the riding packet has followed the
    // race packet.
    flipped[19] ^= 1;
    deliver(server_race(7, 0, 3, 1600, flipped, "tracks/stadium"));
    deliver(server_riding(7, 0, "a\n1\nb"));
    EXPECT_TRUE(log_has("Client track modified - does not match server's track"));
    EXPECT_EQ(net_client.state, client_leaving);

    // A lone type 1 byte is reported as a full server even while leaving.
    deliver(bytes{1});
    EXPECT_TRUE(log_has("Server is full"));
}

// ---- 2. State exchange -------------------------------------------------------

TEST_F(scenario, state_packets_go_out_every_fourth_tic_and_records_enter_the_history)
{
    join_race();
    // The test sets tic_counter to 1600..1607 by hand. Over these eight tics a state packet goes
    // out every fourth one, at 1600 and 1604.
    for (int t = 0; t < 8; t++) {
        tic_counter = 1600 + t;
        step();
    }
    std::vector<bytes> states;
    for (bytes& p : received())
        if (p[0] == 11) states.push_back(p);
    ASSERT_EQ(states.size(), 2u);
    // State packets are 60 bytes: slot at 1, connection at 5, race id at 9, server tic at 13,
    // local tic at 17.
    EXPECT_EQ(states[0].size(), 60u);
    EXPECT_EQ(u32_at(states[0], 1), 0u);
    EXPECT_EQ(u32_at(states[0], 5), 0x1234u);
    EXPECT_EQ(u32_at(states[0], 9), 7u);
    EXPECT_EQ(u32_at(states[0], 13), 1500u);  // the highest server tic seen
    EXPECT_EQ(u32_at(states[0], 17), 1600u);
    EXPECT_EQ(u32_at(states[1], 17), 1604u);

    // Slot 1, lag 9, tic 1650, with a 39-byte record numbered 1..39 so it can be compared byte for
    // byte.
    state_entry rec{1, 9, 1650, {}};
    for (int i = 0; i < 39; i++) rec.record[i] = uint8_t(i + 1);
    state_entry older{1, 9, 1640, {}};
    // Server tic 1700, echoed local tic 1590, two records. The older record at 1640 does not
    // replace 1650 as the slot's last tic or history head, and the own lag becomes tic_counter
    // minus the echo.
    deliver(server_states(7, 1700, 1590, 2, {rec, older}));
    EXPECT_EQ(net_last_state_tic(1), 1650);
    EXPECT_EQ(net_client.lag[1], 9);
    const slot_history& h = state_history[1];
    EXPECT_EQ(h.stamp[h.head], 1650);
    EXPECT_EQ(memcmp(h.record[h.head].bytes, rec.record, 39), 0);
    EXPECT_EQ(net_client.own_lag, tic_counter - 1590);

    // Count 0 in a 17-byte packet: the clock moves, the own lag stays.
    int32_t lag = net_client.own_lag;
    deliver(server_states(7, 1800, 1000, 0, {}));
    EXPECT_EQ(net_client.own_lag, lag);
    EXPECT_EQ(net_server_tic, 1800);
}

TEST_F(scenario, a_count_zero_state_packet_completes_the_move_to_racing)
{
    // From loaded, a state packet with no records is enough to start racing, and tic_counter takes
    // the server tic 1500.
    reach_loaded();
    deliver(server_states(7, 1500, 0, 0, {}));
    EXPECT_EQ(net_client.state, client_racing);
    EXPECT_EQ(tic_counter, 1500);
}

// ---- 3. Clock ----------------------------------------------------------------

TEST_F(scenario, the_first_clock_sets_the_tic_and_the_estimate_follows_the_server)
{
    reach_loaded();
    // Ten steps in loaded with no clock yet leave the server tic estimate at 0.
    tic_counter = 5;
    step(10);
    EXPECT_EQ(net_server_tic, 0);  // the race may not run yet
    // The first clock sets tic_counter from 15 straight to 1000.
    send(server_clock(7, 1000, 0));
    step();
    EXPECT_EQ(tic_counter, 1000);
    EXPECT_EQ(net_server_tic, 1000);
    // The estimate advances one per step without new clocks: 1000 + 3.
    step(3);
    EXPECT_EQ(net_server_tic, 1003);
    // Equal or lower: nothing; the local tic is not set again.
    tic_counter = 1010;
    deliver(server_clock(7, 1000, 0));
    deliver(server_clock(7, 900, 0));
    // The estimate keeps counting on its own (1003 to 1005), while the equal and lower clocks
    // change neither it nor tic_counter.
    EXPECT_EQ(net_server_tic, 1005);
    EXPECT_EQ(tic_counter, 1010);
    // Higher: the estimate jumps (then grows on the next step).
    send(server_clock(7, 2000, 0));
    step();
    EXPECT_EQ(net_server_tic, 2000);
    EXPECT_EQ(net_client.highest_server_tic, 2000u);
    // Echo 0 leaves the own lag; an echo sets it.
    int32_t lag = net_client.own_lag;
    deliver(server_clock(7, 2001, 0));
    EXPECT_EQ(net_client.own_lag, lag);
    // tic_counter is still 1010, so an echo of 1000 gives 1010 - 1000 = 10, the same rule as in
    // the state packets.
    deliver(server_clock(7, 2002, 1000));
    EXPECT_EQ(net_client.own_lag, 10);
}

// ---- 5. File transfer --------------------------------------------------------

// The player's folder in a temporary folder, where "@outgoing/" files are.
class transfer : public net_test {
protected:
    temp_dir tmp;
    void SetUp() override
    {
        // The player's outgoing folder lies under XDG_DATA_HOME and the data folder under ZT_HOME.
        // vfs_shutdown runs after they are set and before the base setup, and in TearDown before
        // they are removed.
        std::filesystem::create_directories(tmp.file("home/Zentrik/outgoing"));
        std::filesystem::create_directories(tmp.file("data"));
        setenv("XDG_DATA_HOME", tmp.file("home").c_str(), 1);
        setenv("ZT_HOME", tmp.file("data").c_str(), 1);
        vfs_shutdown();
        net_test::SetUp();
        join_race();
    }
    void TearDown() override
    {
        net_test::TearDown();
        vfs_shutdown();
        unsetenv("ZT_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    void write_outgoing(const std::string& name, const std::string& data)
    {
        write_whole_file(tmp.file("home/Zentrik/outgoing/" + name), data);
    }
    // Steps until a packet 17 comes, acknowledging it; its body, or "".
    std::string next_item(int limit = 256)
    {
        // Only the first type 17 packet of a step is acknowledged. Its body is returned from
        // offset 14, after the item byte at 13, and the rest of that step's batch is dropped. An
        // empty body and a timeout both give "".
        for (int i = 0; i < limit; i++) {
            step();
            for (bytes& p : received()) {
                if (p[0] != 17) continue;
                send(server_ack(u32_at(p, 9)));
                return std::string(p.begin() + 14, p.end());
            }
        }
        return "";
    }
};

TEST_F(transfer, a_file_goes_in_parts_after_sendready_then_its_name)
{
    std::string data;
    // Of the 600 bytes, char(i * 7 + 3) gives a pattern that is mostly not text, so the parts must
    // carry raw bytes.
    for (int i = 0; i < 600; i++) data += char(i * 7 + 3);
    write_outgoing("sample.bin", data);
    ASSERT_EQ(net_upload_start("sample.bin"), 1);
    EXPECT_TRUE(log_has("Sending file"));
    EXPECT_EQ(next_item(), "sendfile");
    send(server_item_text(0, reliable_file, "sendready"));
    std::string assembled;
    std::vector<size_t> parts;
    for (;;) {
        std::string item = next_item();
        ASSERT_FALSE(item.empty());
        // Each part is "sendpart -" (10 characters) followed by its data. 600 bytes come out as
        // 256 + 256 + 88.
        if (item.rfind("sendpart -", 0) == 0) {
            parts.push_back(item.size() - 10);
            assembled += item.substr(10);
            continue;
        }
        EXPECT_EQ(item, "namefile sample.bin");
        break;
    }
    EXPECT_EQ(parts, (std::vector<size_t>{256, 256, 88}));
    EXPECT_EQ(assembled, data);
    // Once the name has gone out, no upload remains open.
    EXPECT_EQ(net_upload_open(), 0);
}

TEST_F(transfer, a_part_waits_for_the_previous_ones_ack)
{
    write_outgoing("big.bin", std::string(2000, 'b'));
    ASSERT_EQ(net_upload_start("big.bin"), 1);
    EXPECT_EQ(next_item(), "sendfile");
    send(server_item_text(0, reliable_file, "sendready"));
    // With nothing acknowledged for 640 tics, the queue holds one part, so the next part is not
    // queued until the previous one is acked.
    step(128 * 5);  // five seconds without any acknowledgement
    int parts_queued = 0;
    for (const reliable_message* m = reliable_head; m; m = m->next) parts_queued++;
    EXPECT_EQ(parts_queued, 1);
}

TEST_F(transfer, senddenied_closes_the_file_and_bad_names_are_refused)
{
    write_outgoing("x.bin", "abc");
    ASSERT_EQ(net_upload_start("x.bin"), 1);
    deliver(server_item_text(0, reliable_file, "senddenied"));
    EXPECT_TRUE(log_has("Send file denied"));
    EXPECT_EQ(net_upload_open(), 0);
    struct bad {
        std::string name;
        const char* message;
    };
    const bad names[] = {{"a/b", "Filename may only contain"}, {"..", "Filename may not begin with '.'"},
                         {".", "Filename may not begin with '.'"}, {std::string(458, 'n'), "Filename too long"}};
    for (const bad& b : names) {
        console_clear();
        EXPECT_EQ(net_upload_start(b.name.c_str()), 0) << b.name;
        EXPECT_TRUE(log_has(b.message)) << b.name;
    }
    console_clear();
    // A name of 457 characters passes the length check and then fails because no such file was
    // written.
    EXPECT_EQ(net_upload_start(std::string(457, 'n').c_str()), 0);
    EXPECT_FALSE(log_has("Filename too long"));
    EXPECT_TRUE(log_has("Can't open file"));
}

// ---- 6. Restart and redirect -------------------------------------------------

TEST_F(scenario, a_newer_race_restarts_the_handshake_and_a_late_duplicate_does_not)
{
    join_race();
    // A restart that is not newer than race 7 leaves the race running. Race 8 starts restarting,
    // and type 14 carrying 8 at offset 9 repeats every 128 tics.
    deliver(server_restart(7));  // not newer: nothing
    EXPECT_EQ(net_client.state, client_racing);
    deliver(server_restart(8));
    EXPECT_EQ(net_client.state, client_restarting);
    auto got = received();
    ASSERT_EQ(types_of(got).back(), 14);
    EXPECT_EQ(u32_at(got.back(), 9), 8u);
    step(128);
    EXPECT_EQ(types_of(received()), std::vector<int>{14});
    // While restarting for race 8, a race packet for 9 is ignored. The one for 8 moves the client
    // to track_known with a new track and lap count.
    deliver(server_race(9, 0, 3, 1600, loaded_digest, "tracks/stadium"));  // another id: ignored
    EXPECT_EQ(net_client.state, client_restarting);
    deliver(server_race(8, 0, 2, 1600, loaded_digest, "tracks/practice"));
    EXPECT_EQ(net_client.state, client_track_known);
    deliver(server_riding(8, 0, "a\n1\nb"));
    deliver(server_clock(8, 3000, 0));
    ASSERT_EQ(net_client.state, client_racing);
    // Race 8 is current now, so its restart is not newer and is ignored.
    deliver(server_restart(8));  // delayed copy of the restart
    EXPECT_EQ(net_client.state, client_racing);
}

TEST_F(scenario, a_redirect_leaves_after_ten_seconds_and_connects_to_the_new_server)
{
    fake_server second;
    ASSERT_TRUE(fake_server_open(&second));
    join_race();
    deliver(server_item_text(0, reliable_file, "redirect " + fake_server_name(second)));
    // Ten seconds of racing, taking the state packets as they come.
    int last = -1;
    // Inside the loop `second` is the counter, shadowing the fake server of the same name, which
    // is used again after the loop. 1280 steps give ten seconds.
    for (int second = 0; second < 10; second++) {
        step(128);
        for (int t : types_of(received())) last = t;
    }
    EXPECT_EQ(net_client.state, client_leaving);
    EXPECT_EQ(last, 15);
    // Only after the server answers with type 15 does the client send its hello (type 0) to the
    // new server.
    deliver(bytes{15});  // the server lets the client go
    step();
    auto there = fake_server_receive(&second);
    EXPECT_EQ(types_of(there), std::vector<int>{0});
    fake_server_close(&second);
}

TEST_F(scenario, a_silent_server_lets_the_client_go_after_five_seconds)
{
    connect();
    deliver(server_welcome(0, 1, 5));
    ASSERT_EQ(net_client.state, client_leaving);
    // Once leaving, the connection stays for 638 tics and is gone at 640, with no server set
    // afterwards.
    step(128 * 5 - 2);
    EXPECT_TRUE(net_connected());
    step(2);
    EXPECT_FALSE(net_connected());
    EXPECT_FALSE(net_server_set());
}

TEST_F(scenario, a_moved_packet_with_the_nonce_connects_elsewhere)
{
    fake_server second;
    ASSERT_TRUE(fake_server_open(&second));
    connect();
    // A moved packet whose nonce is one off reaches nothing. The matching nonce makes the client
    // send its hello to the named server.
    deliver(server_query(net_client.nonce + 1, fake_server_name(second)));  // wrong nonce
    EXPECT_TRUE(fake_server_receive(&second).empty());
    deliver(server_query(net_client.nonce, fake_server_name(second)));
    step();
    EXPECT_EQ(types_of(fake_server_receive(&second)), std::vector<int>{0});
    fake_server_close(&second);
}

// ---- 8. Fake lag and loss ----------------------------------------------------

int fixed_random_at;
const int fixed_randoms[] = {0, 32767, 32699, 32700};
// The four values cycle in order, one per drawn packet, so each of the four messages below meets a
// different value.
int fixed_random() { return fixed_randoms[fixed_random_at++ % 4]; }

TEST_F(scenario, full_fake_loss_passes_only_the_top_random_values)
{
    connect();
    startup_options.fake_loss = 100;
    int (*saved)() = net_loss_random;
    // The random hook and the loss setting are restored before the checks.
    net_loss_random = fixed_random;
    fixed_random_at = 0;
    // Values 0 and 32699 drop; 32767 and 32700 pass.
    for (int i = 0; i < 4; i++) {
        // Messages "m0".."m3" use sequences 0..3, so each draws its own value.
        const char text[] = {'m', char('0' + i), 0};
        send(server_item_text(uint32_t(i), reliable_chat, text));
    }
    step(2);  // queued in the first step, handled in the next
    net_loss_random = saved;
    startup_options.fake_loss = 0;
    EXPECT_FALSE(log_has("m0"));
    EXPECT_FALSE(log_has("m2"));
    // Only the two passing messages, m1 and m3, are acknowledged. The dropped ones are neither
    // handled nor acked.
    EXPECT_EQ(types_of(received()), (std::vector<int>{18, 18}));
}

TEST_F(scenario, fake_lag_delays_handling_by_game_clock)
{
    connect();
    // Half a second is 64 tics. Sent now and taken in on the first step, the packet is still held
    // after 64 more steps and handled on the 66th.
    startup_options.fake_lag = 0.5;
    send(bytes{1});
    step();
    EXPECT_FALSE(log_has("Server is full"));
    step(64);  // the arrival plus 0.5 s: not past it yet
    EXPECT_FALSE(log_has("Server is full"));
    step(1);
    EXPECT_TRUE(log_has("Server is full"));
    startup_options.fake_lag = 0;
}

}  // namespace
