// The race-server client: the connect and per-tic steps, the packets both
// ways, the clock and the fake lag and loss queue.
#include "net/client.h"

#include <algorithm>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/game_state.h"
#include "core/ripemd160.h"
#include "core/util.h"
#include "game/demo.h"
#include "game/race_reset.h"
#include "core/run_options.h"
#include "game/state_history.h"
#include "game/track_list.h"
#include "terrain/erode_send.h"
#include "net/reliable.h"
#include "net/wire.h"
#include "physics/lap_timing.h"
#include "physics/rider.h"
#include "physics/rider_access.h"
#include "physics/rider_state.h"
#include "physics/setup.h"
#include "core/message_log.h"

// Runs the race-server client as a state machine that net_step advances once per tic. With no
// socket it resolves the server and sends contact. Otherwise it reads datagrams, handles each type
// only in the states that expect it, and resends the current state's packet each second until a
// reply moves the state on. The handshake runs contact, admission (2), client info, race (4),
// track acknowledgment, rider infos (6), riding slot (8) and loaded; the first clock or state
// packet (10, 11) then starts racing. net_client, riding_slot and net_slot_kinds hold the shared
// state, and with fake lag or loss set, datagrams pass through a ring queue first.
net_client_record net_client = {-1, {}, {}, 0, net_no_slot, 0, 0, net_no_slot, 0, 0, {}, 0, 0, -1e9, 0, 0, 0,
                                {}, {}, 0, 10.0f, 1.5f, 0};
// Once above 0 it is advanced by one each net_step, and raised to each newer tic the server
// reports; 0 means no server tic seen in this race.
int32_t net_server_tic;
// Holds one kind per slot: 0 after slots_reset, 1 for the own slot once riding, 5 for slots whose
// rider info arrived. Entry 160 holds the gate-drop tic from the race packet.
int32_t net_slot_kinds[161];
// connect_step refuses to connect while this is 0.
int32_t stock_shapes;
// handle_riding_packet calls this with the slot kinds, 0, the record flag, the race time and laps,
// and -1.
void (*net_race_reset)(const int32_t*, int, int, int32_t, int32_t, int32_t) = reset_session;
// When this is null, no demo is recorded and the reset gets 0 as its record flag.
int (*net_record_demo)();

namespace {

constexpr double never = -1e9;  // a send time so old that the next step sends
constexpr double leaving_limit = 5.0;  // seconds in state 15 before giving up on the server
// When the queue is full, poll_network stops reading and leaves further datagrams in the socket.
constexpr int fake_queue_size = 1024;

// The slot the server gave in packet 8. It is net_no_slot until then, and the own rider's states
// are only sent while it is set.
int32_t riding_slot = net_no_slot;

// Minimum length of each server packet: its type byte and fixed fields.
int fixed_length(int type)
{
    // Packet 4, for example, needs 37 bytes: the type byte, four 4-byte fields at 1 to 16, and the
    // 20-byte digest at 17, with the track name after. Packet 11 needs 17 for type, race, server
    // tic, echo and record count. Unlisted types need only the type byte.
    switch (type) {
    case 2: return 13;
    case 4: return 37;
    case 6: return 9;
    case 8: return 9;
    case 10: return 13;
    case 11: return 17;
    case 14: return 5;
    case 17: return 6;
    case 18: return 5;
    case 25: return 5;
    default: return 1;
    }
}

void verbose_drop(int type, int length)
{
    // Silent unless debug_level is at least 1.
    if (debug_level >= 1) console_printf("Dropped server packet %d: %d bytes is too short", type, length);
}

// Gives 0 to 32767, the range net_fake_drop expects.
int random_15bit() { return rand() & 0x7FFF; }

// A datagram waiting in the fake lag and loss queue.
struct received_packet {
    // The game_clock value at receipt. The packet is handled once game_clock passes this plus
    // options.fake_lag.
    double arrival;
    int32_t length;
    // One byte more than the largest datagram, because net_handle_packet writes a NUL after the
    // data.
    uint8_t data[net_receive_size + 1];
};
received_packet fake_queue[fake_queue_size];
// fake_head indexes the oldest entry and fake_count is the number queued; a new entry goes at
// (fake_head + fake_count) modulo the queue size.
int32_t fake_head, fake_count;

void send_header_packet(int type, int length, uint32_t third)
{
    // All three fields are filled, but length decides how many bytes go out: 9 sends only type,
    // slot and connection, and 13 adds the third field.
    uint8_t p[13] = {};
    p[0] = uint8_t(type);
    wire_put_u32(p + 1, uint32_t(net_client.own_slot));
    wire_put_u32(p + 5, net_client.connection);
    wire_put_u32(p + 9, third);
    net_send_packet(p, length);
}

// The text from offset to the datagram's end into a bounded buffer; it ends
// at the first NUL too, so servers that add a terminator read the same.
void take_text(const uint8_t* data, int length, int offset, char* out, int size)
{
    // Copies at most size - 1 bytes and always terminates. With length 50, offset 37 and size 160
    // it copies 13 bytes; an offset past the end gives an empty string.
    int n = std::max(0, std::min(length - offset, size - 1));
    memcpy(out, data + offset, size_t(n));
    out[n] = 0;
}

// Tics between now and an echoed tic, held in the int range.
int32_t lag_since(uint32_t echo)
{
    // The echo is read as signed and the difference is taken in 64 bits, so tic_counter 1000 with
    // echo 960 gives 40, and extreme values are clamped instead of overflowing.
    return int32_t(std::clamp<int64_t>(int64_t(tic_counter) - int64_t(int32_t(echo)), INT32_MIN, INT32_MAX));
}

void server_tic_seen(uint32_t server_tic)
{
    // Tics above net_server_tic_limit are ignored entirely.
    if (server_tic > net_server_tic_limit) return;
    // The first tic of a race, while highest_server_tic is still 0, sets the local tic_counter to
    // the server's, so both clocks agree.
    if (net_client.highest_server_tic == 0) tic_counter = int32_t(server_tic);
    // Older or repeated tics from reordered datagrams never move the server clock back.
    if (server_tic > net_client.highest_server_tic) {
        net_client.highest_server_tic = server_tic;
        net_server_tic = int32_t(server_tic);
    }
}

void clock_packet_done()
{
    // Only the first clock or state packet after loading prints the race message and starts
    // racing; later ones change nothing here.
    if (net_client.state != client_loaded) return;
    char text[64];
    net_race_message(net_client.race_time, net_client.laps, text, int(sizeof text));
    console_print(text);
    net_set_state(client_racing);
}

void take_state_records(const uint8_t* data, int length, uint32_t count)
{
    // Records start at byte 17 and each is net_state_record_bytes long: slot (2 bytes), lag (2),
    // tic (4), then rider_state_size bytes of state from offset 8.
    if (count > 0 && length < 17 + net_state_record_bytes) {
        console_print("State packet too small");
        return;
    }
    for (uint32_t k = 0; k < count; k++) {
        int at = 17 + int(k) * net_state_record_bytes;
        // Records read before a short one are kept; reading stops at the first record that would
        // pass the datagram's end.
        if (at + net_state_record_bytes > length) {
            console_print("State packet too small");
            return;
        }
        // Some records are skipped: slots out of range, the own slot, slots with no rider or not
        // driven by history, and tics no newer than the last one taken for that slot. This keeps a
        // late datagram from rewinding a rider.
        uint32_t slot = wire_u16(data + at), lag = wire_u16(data + at + 2), tic = wire_u32(data + at + 4);
        // A tic past the int range would reach the history as a negative
        // stamp, which it keeps for its empty entries.
        if (slot >= 160 || int32_t(slot) == net_client.own_slot || !rider_table[slot] ||
            slot_status[slot] != slot_driven_by_history || tic > 0x7FFFFFFFu ||
            tic <= net_client.last_state_tic[slot])
            continue;
        net_client.last_state_tic[slot] = tic;
        net_client.lag[slot] = int32_t(lag);
        rider_state_record record;
        memcpy(record.bytes, data + at + 8, rider_state_size);
        add_state_to_history(int(slot), record, int32_t(tic));
    }
}

void handle_race_packet(const uint8_t* data, int length)
{
    // The race id is kept even if the track then cannot be found.
    net_client.race_id = int32_t(wire_u32(data + 1));
    // The race's clock is bounded as a replay's is: the HUD and the lap
    // times subtract the gate drop from tics, which must not overflow.
    int64_t time = int32_t(wire_u32(data + 5));
    int64_t laps = int32_t(wire_u32(data + 9));
    // A negative time or lap count on the wire reads as a negative int32 and clamps to 0; laps are
    // also capped at one million.
    net_client.race_time = int32_t(std::clamp<int64_t>(time, 0, demo_tic_limit));
    net_client.laps = int32_t(std::clamp<int64_t>(laps, 0, 1000000));
    // The comparison is unsigned, so a wire value with its top bit set clamps to demo_tic_limit
    // instead of going negative.
    net_slot_kinds[160] = int32_t(std::min<uint32_t>(wire_u32(data + 13), demo_tic_limit));
    // Kept until the riding packet, where it is compared with track_digest.
    memcpy(net_client.digest, data + 17, 20);
    char name[160];
    take_text(data, length, 37, name, int(sizeof name));
    // Matched against the track list only: a name from the network never
    // becomes a path.
    int i = track_list_find(name);
    if (i < 0) {
        console_printf("Can't find track '%.150s'\n", name);
        net_set_state(client_leaving);
        return;
    }
    copy_bounded(selected_track, track_list.folders[i], int(sizeof selected_track));
    net_set_state(client_track_known);
    // Per-slot data from any earlier race is cleared before the rider infos arrive.
    slots_reset();
}

void handle_riding_packet(const uint8_t* data, int length)
{
    uint32_t riding = wire_u32(data + 5);
    // A value above 160 drops the whole packet and leaves the state unchanged.
    if (riding > 160) return;
    net_slot_kinds[net_client.own_slot] = 1;
    char text[982];
    take_text(data, length, 9, text, int(sizeof text));
    // The packet's text from byte 9 is the own rider's info as the server holds it.
    store_rider_info(net_client.own_slot, text);
    riding_slot = int32_t(riding);
    int record = net_record_demo ? net_record_demo() : 0;
    net_race_reset(net_slot_kinds, 0, record, net_client.race_time, net_client.laps, -1);
    net_set_state(client_loaded);
    // This check comes after the reset and the switch to loaded; a mismatch then moves the client
    // on to leaving.
    if (memcmp(track_digest, net_client.digest, 20) != 0) {
        console_printf("Client track modified - does not match server's track (%.100s)\n", track_dir);
        net_set_state(client_leaving);
    }
}

}  // namespace

int32_t net_riding_slot() { return riding_slot; }
int32_t net_own_slot() { return net_client.own_slot; }
// True while a server name waits for connect_step or a socket is open.
int net_server_set() { return net_client.server_name[0] != 0 || net_client.socket >= 0; }
int net_connected() { return net_client.socket >= 0; }
// The same test as net_connected.
int net_server_open() { return net_client.socket >= 0; }

int32_t net_last_state_tic(int slot)
{
    // A stored tic of 0 means no state has arrived yet and gives -1.
    if (slot < 0 || slot >= 160 || net_client.last_state_tic[slot] == 0) return -1;
    return int32_t(net_client.last_state_tic[slot]);
}

void net_set_server(const char* name)
{
    // A null name clears the stored name, which keeps net_step from connecting.
    copy_bounded(net_client.server_name, name ? name : "", int(sizeof net_client.server_name));
}

void net_set_state(int32_t state)
{
    net_client.state = state;
    // Setting never makes the next net_step send the new state's packet at once, since game_clock
    // minus -1e9 exceeds the 1 s resend gap. state_since starts the leaving timeout.
    net_client.last_send_time = never;
    net_client.state_since = game_clock;
}

// Drops when random_value is below loss_percent * 327 out of 32768. For example, 10 gives 3270, so
// about 10% of datagrams are dropped.
int net_fake_drop(int32_t loss_percent, int random_value) { return random_value < loss_percent * 327; }
int (*net_loss_random)() = random_15bit;

int net_send_packet(const void* bytes, int length)
{
    // Without a socket nothing is sent and -1 is returned.
    if (net_client.socket < 0) return -1;
    int n = net_send(net_client.socket, bytes, length, &net_client.server);
    if (n < 0 && net_last_error) console_printf("sendto error (%.100s)", net_last_error);
    return n;
}

void net_send_contact()
{
    // Contact layout: type 0 at byte 0, password flag at 1, protocol number at 9, nonce at 13; all
    // other bytes are zero.
    uint8_t p[21] = {};
    const char* password = options.password;
    wire_put_u32(p + 1, password && password[0] ? 1 : 0);
    wire_put_u32(p + 9, net_protocol_number);
    wire_put_u32(p + 13, net_client.nonce);
    console_print("Contacting server\n");
    net_send_packet(p, 21);
}

uint32_t net_password_proof(const char* password, uint32_t connection)
{
    // No password gives 0 without any hashing.
    if (!password || !password[0]) return 0;
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, password, strlen(password));
    // RIPEMD-160 over the password followed by the connection id as wire_put_u32 writes it, so the
    // proof differs for each connection.
    uint8_t le[4];
    wire_put_u32(le, connection);
    ripemd160_update(&ctx, le, 4);
    ripemd160_final(&ctx);
    const uint8_t* d = ctx.digest;
    // The digest's first four bytes, taken most significant first.
    return uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | uint32_t(d[3]);
}

void net_send_client_info()
{
    // A 41-byte header (type 3, slot, connection, password proof at 9, nonce at 17, zeros
    // elsewhere) followed by the appearance text, sent without its NUL.
    uint8_t p[41 + 982] = {};
    p[0] = 3;
    wire_put_u32(p + 1, uint32_t(net_client.own_slot));
    wire_put_u32(p + 5, net_client.connection);
    wire_put_u32(p + 9, net_password_proof(options.password, net_client.connection));
    wire_put_u32(p + 17, net_client.nonce);
    int n = appearance_string(reinterpret_cast<char*>(p + 41), 982);
    console_print("Sending client info\n");
    // Cleared here so that racing_step does not queue the same info again.
    net_client.rider_info_changed = 0;
    net_send_packet(p, 41 + n);
}

void net_send_disconnect()
{
    console_print("Disconnecting\n");
    // Disconnect is type 15 and carries only slot and connection.
    send_header_packet(15, 9, 0);
}

void net_send_restart()
{
    console_print("Requesting restart\n");
    // The restart request is type 13, with 1 as its third field.
    send_header_packet(13, 13, 1);
}

int appearance_string(char* out, int size)
{
    const bike_setup& s = player_setup;
    // Seven strings plus 6 separators (four bars and two newlines). If they and the NUL do not
    // fit, the short form with only bike, number and name is used.
    size_t total = strlen(s.bike) + strlen(s.rider_texture) + strlen(s.bike_texture) + strlen(s.wheel_texture) +
                   strlen(s.head_texture) + strlen(s.number) + strlen(s.name) + 6;
    int n;
    if (total < size_t(size))
        n = snprintf(out, size_t(size), "%s|%s|%s|%s|%s\n%s\n%s", s.bike, s.rider_texture, s.bike_texture,
                     s.wheel_texture, s.head_texture, s.number, s.name);
    else
        n = snprintf(out, size_t(size), "%s\n%s\n%s", s.bike, s.number, s.name);
    // snprintf returns the length it wanted, or a negative value on error, so the result is
    // clamped to what was actually written.
    return std::clamp(n, 0, size - 1);
}

int net_skin_name_safe(const char* name)
{
    // A skin name must start with '@', contain no ".." or backslash, and be all printable: "@red"
    // passes, while "@../x" and "red" fail.
    if (name[0] != '@' || strstr(name, "..") || strchr(name, '\\')) return 0;
    for (const char* c = name; *c; c++)
        if (!isprint(static_cast<unsigned char>(*c))) return 0;
    return 1;
}

// Parses "bike|rider|bike|wheel|head", then the number line, then the name line, into the slot's
// info.
void store_rider_info(int slot, const char* text)
{
    if (slot < 0 || slot >= 160) return;
    net_rider_info& info = net_rider_infos[slot];
    const char* line2 = strchr(text, '\n');
    // Text without a newline changes nothing.
    if (!line2) return;
    char first[982];
    int first_length = std::min(int(line2 - text), int(sizeof first) - 1);
    memcpy(first, text, size_t(first_length));
    first[first_length] = 0;
    const char* number = line2 + 1;
    const char* line3 = strchr(number, '\n');
    // Without a third line, number and name keep their earlier values.
    if (line3) {
        // The number keeps at most 3 characters; the name stops at its newline or at net_text_size
        // - 1 characters.
        int n = std::min(int(line3 - number), 3);
        memcpy(info.number, number, size_t(n));
        info.number[n] = 0;
        const char* name = line3 + 1;
        int m = std::min(int(strcspn(name, "\n")), net_text_size - 1);
        memcpy(info.name, name, size_t(m));
        info.name[m] = 0;
    }
    char* fields[5] = {info.bike, info.rider_skin, info.bike_skin, info.wheel_skin, info.head_skin};
    char* at = first;
    // The bike is copied as given; each skin must fit and pass net_skin_name_safe, or it becomes
    // empty. Fields past the last bar keep their old values, so "b|@r" sets only the bike and the
    // rider skin.
    for (int f = 0; f < 5 && at; f++) {
        char* bar = strchr(at, '|');
        if (bar) *bar = 0;
        if (f == 0) copy_bounded(fields[f], at, net_text_size);
        else if (strlen(at) < size_t(net_text_size) && net_skin_name_safe(at)) copy_bounded(fields[f], at, net_text_size);
        else fields[f][0] = 0;  // the default skin
        at = bar ? bar + 1 : nullptr;
    }
}

void slots_reset()
{
    for (int i = 0; i < 160; i++) {
        net_slot_kinds[i] = 0;
        net_client.last_state_tic[i] = 0;
        net_client.lag[i] = 0;
        net_rider_infos[i] = net_rider_info{};
    }
    history_clear_all();
    riding_slot = net_no_slot;
    net_client.last_info_slot = net_no_slot;
    // With highest_server_tic back at 0, the next server tic resyncs tic_counter.
    net_client.highest_server_tic = 0;
    net_server_tic = 0;
    net_client.last_gates_sent = 0;
}

void net_reset()
{
    // This also forgets the server name, so net_step does not reconnect until a new one is set.
    // Queued fake packets and reliable traffic are dropped as well.
    if (net_client.socket >= 0) net_close(net_client.socket);
    net_client.socket = -1;
    net_client.server_name[0] = 0;
    net_client.state = client_contacting;
    net_client.own_slot = net_no_slot;
    net_client.connection = 0;
    net_client.race_id = 0;
    net_client.race_time = net_client.laps = 0;
    net_slot_kinds[160] = 0;
    riding_slot = net_no_slot;
    net_client.last_info_slot = net_no_slot;
    net_client.highest_server_tic = 0;
    net_server_tic = 0;
    net_client.rider_info_changed = 0;
    arcade_disabled = 0;
    net_client.off_course_bias = 10.0f;
    net_client.off_course_scale = 1.5f;
    net_client.last_send_time = never;
    net_client.keep_alive_time = 0;
    net_client.own_lag = 0;
    net_client.nonce = 0;
    memset(net_client.digest, 0, sizeof net_client.digest);
    fake_head = fake_count = 0;
    erode_send_online = nullptr;
    reliable_reset();
}

void net_race_message(int32_t race_time, int32_t laps, char* out, int size)
{
    // A race with no time limit is described by laps alone.
    if (race_time < 1) {
        snprintf(out, size_t(size), "%d laps", laps);
        return;
    }
    // Minutes are rounded to the nearest whole number: 90 s gives floor(1.5 + 0.5) = 2.
    int minutes = int(std::floor(double(race_time) * tic_length / 60.0 + 0.5));
    if (laps < 1) snprintf(out, size_t(size), "%d minutes", minutes);
    else snprintf(out, size_t(size), "%d minutes + %d laps", minutes, laps);
}

namespace {

// Packet 2: the server admits the client to a slot.
void handle_admission_packet(const uint8_t* data)
{
    net_client_record& c = net_client;
    // Layout: slot at 1, connection id at 5, server version at 9.
    uint32_t slot = wire_u32(data + 1);
    if (slot >= 160) return;  // stays in state 0
    c.own_slot = int32_t(slot);
    c.connection = wire_u32(data + 5);
    // On a version mismatch, slot and connection are still recorded, so the disconnect sent while
    // leaving names them.
    if (int32_t(wire_u32(data + 9)) == net_server_version) {
        net_set_state(client_admitted);
    } else {
        console_print("Server version does not match client version\n");
        net_set_state(client_leaving);
    }
}

// Packet 6: one slot's rider info, in rising slot order.
void handle_rider_info_packet(const uint8_t* data, int length)
{
    net_client_record& c = net_client;
    uint32_t slot = wire_u32(data + 5);
    if (slot >= 160) return;
    // Infos must arrive in rising slot order, so a repeat or earlier slot, as from a resent
    // datagram, is dropped. slots_reset sets net_no_slot, so the first info is always taken.
    if (c.last_info_slot != net_no_slot && int32_t(slot) <= c.last_info_slot) return;
    char text[982];
    take_text(data, length, 9, text, int(sizeof text));
    store_rider_info(int(slot), text);
    c.last_info_slot = int32_t(slot);
    net_slot_kinds[slot] = 5;
    // The acknowledgment resent each second then names last_info_slot.
    net_set_state(client_taking_infos);
}

// Packet 10: the server's clock, with the echo of our last send.
void handle_clock_packet(const uint8_t* data)
{
    // The echo is a tic this client sent earlier; 0 means the packet carries none.
    uint32_t echo = wire_u32(data + 9);
    if (echo != 0) net_client.own_lag = lag_since(echo);
    server_tic_seen(wire_u32(data + 5));
    clock_packet_done();
}

// Packet 11: the other riders' states, with the server's clock.
void handle_state_packet(const uint8_t* data, int length)
{
    uint32_t count = wire_u32(data + 13);
    if (count > 0 && length < 17 + net_state_record_bytes) {
        console_print("State packet too small");
        return;
    }
    take_state_records(data, length, count);
    uint32_t echo = wire_u32(data + 9);
    // Only a packet with records updates the own lag.
    if (count > 0 && echo != 0) net_client.own_lag = lag_since(echo);
    server_tic_seen(wire_u32(data + 5));
    clock_packet_done();
}

// Packet 25: the server sends the client on to another server.
void handle_redirect_packet(const uint8_t* data, int length)
{
    char name[server_name_size];
    take_text(data, length, 5, name, int(sizeof name));
    // net_reset closes the socket first; the new name then makes the next net_step connect to the
    // new server.
    net_reset();
    net_set_server(name);
}

}  // namespace

void net_handle_packet(uint8_t* data, int length)
{
    if (length < 1) return;
    int type = data[0];
    if (length < fixed_length(type)) {
        verbose_drop(type, length);
        return;
    }
    // Both callers' buffers hold one byte past net_receive_size, which leaves room for this
    // terminator.
    data[length] = 0;
    net_client_record& c = net_client;
    bool slotless = c.own_slot == net_no_slot;
    // The race field is bytes 1 to 4; packet 25 uses the same bytes for the nonce.
    uint32_t race = length >= 5 ? wire_u32(data + 1) : 0;
    bool other_race = int32_t(race) != c.race_id;
    switch (type) {
    case 1: console_print("Server is full\n"); break;
    case 2:
        if (c.state != client_contacting) break;
        handle_admission_packet(data);
        break;
    case 4:
        // A race packet is taken while admitted or restarting. The first of a session (race_id 0)
        // is accepted for any race; later ones only for the race id that packet 14 set.
        if (slotless || (c.state != client_admitted && c.state != client_restarting)) break;
        if (c.race_id != 0 && other_race) break;
        handle_race_packet(data, length);
        break;
    case 6:
        if (slotless || other_race || (c.state != client_track_known && c.state != client_taking_infos)) break;
        handle_rider_info_packet(data, length);
        break;
    case 8:
        if (slotless || other_race || (c.state != client_track_known && c.state != client_taking_infos)) break;
        handle_riding_packet(data, length);
        break;
    case 10:
        if (slotless || other_race || (c.state != client_loaded && c.state != client_racing)) break;
        handle_clock_packet(data);
        break;
    case 11:
        if (slotless || other_race || (c.state != client_loaded && c.state != client_racing)) break;
        handle_state_packet(data, length);
        break;
    case 14:
        // Only a newer race restarts the handshake: a late duplicate of
        // the last restart must not.
        if (slotless || (c.state != client_loaded && c.state != client_racing)) break;
        if (int32_t(race) <= c.race_id) break;
        c.race_id = int32_t(race);
        net_set_state(client_restarting);
        break;
    case 15:
        console_print("Disconnected\n");
        // Packet 15 resets the client in any state.
        net_reset();
        break;
    case 16: {
        char text[256];
        // Packet 16 carries a message from byte 1 and always sends the client to leaving.
        take_text(data, length, 1, text, int(sizeof text));
        console_print(text);
        net_set_state(client_leaving);
        break;
    }
    case 17: reliable_receive(data, length); break;
    case 18: reliable_ack(wire_u32(data + 1)); break;
    case 25:
        // A redirect is accepted only while contacting, and only if it echoes the nonce sent in
        // contact.
        if (c.state != client_contacting || race != c.nonce) break;
        handle_redirect_packet(data, length);
        break;
    default: break;
    }
}

void poll_network()
{
    // Static, with one spare byte for the NUL that net_handle_packet writes.
    static uint8_t buffer[net_receive_size + 1];
    bool fake = options.fake_lag > 0 || options.fake_loss > 0;
    for (;;) {
        // Checked on each pass, because a handled packet can reset the client and close the
        // socket.
        if (net_client.socket < 0) return;
        // A full fake queue stops reading; unread datagrams wait in the socket.
        if (fake && fake_count == fake_queue_size) break;
        net_address sender;
        int n = net_receive(net_client.socket, buffer, net_receive_size, &sender);
        if (n < 0) {
            if (net_last_error) console_printf("recvfrom error (%.100s)", net_last_error);
            break;
        }
        // Only the server's own address and port may speak for it.
        if (!net_address_equal(&sender, &net_client.server)) continue;
        if (!fake) {
            net_handle_packet(buffer, n);
            continue;
        }
        // Dropped datagrams never enter the queue; kept ones are appended at the ring's tail.
        if (net_fake_drop(options.fake_loss, net_loss_random())) continue;
        received_packet& slot = fake_queue[(fake_head + fake_count) % fake_queue_size];
        slot.arrival = game_clock;
        slot.length = n;
        memcpy(slot.data, buffer, size_t(n));
        fake_count++;
    }
    while (fake && fake_count > 0 && net_client.socket >= 0) {
        received_packet& oldest = fake_queue[fake_head];
        // Release needs a strictly later clock, so with fake_lag 0 a packet waits at least until
        // game_clock moves past its arrival.
        if (!(game_clock > oldest.arrival + options.fake_lag)) break;
        fake_head = (fake_head + 1) % fake_queue_size;
        fake_count--;
        // A handler may reset the queue or close the socket, so the loop condition checks both
        // again.
        net_handle_packet(oldest.data, oldest.length);
    }
}

namespace {

void connect_step()
{
    // Each failure here clears the server name, so net_step does not retry every tic.
    if (!stock_shapes) {
        console_print("Fixed file mismatch\n");
        net_client.server_name[0] = 0;
        return;
    }
    if (!net_resolve(&net_client.server, net_client.server_name, net_default_port)) {
        console_print("Can't resolve address\n");
        net_client.server_name[0] = 0;
        return;
    }
    int s = net_open_udp();
    if (s < 0) {
        console_print("Can't create socket\n");
        net_client.server_name[0] = 0;
        return;
    }
    net_client.socket = s;
    erode_send_online = send_erode_online;
    net_set_state(client_contacting);
    // The current time in seconds serves as the nonce, which a redirect must echo.
    net_client.nonce = uint32_t(time(nullptr));
    // The contact just sent counts as a send, so the next one goes out a second later.
    net_client.last_send_time = game_clock;
    net_send_contact();
}

void racing_step()
{
    net_client_record& c = net_client;
    c.last_send_time = game_clock;
    rider* own = c.own_slot != net_no_slot ? rider_table[c.own_slot] : nullptr;
    if (own && riding_slot != net_no_slot) {
        // A changed gate count queues the time of the newest gate, index gates - 1; a drop to 0
        // queues nothing.
        int32_t gates = rider_gate_count(own);
        if (gates != c.last_gates_sent) {
            c.last_gates_sent = gates;
            if (gates > 0) queue_lap_time(c.race_id, gates - 1, rider_gate_tic(own, gates - 1));
        }
        // Every fourth tic the packet goes out: type 11, slot, connection, race id, highest server
        // tic, own tic_counter, then the packed state from byte 21.
        if (tic_counter % 4 == 0) {
            uint8_t p[60] = {};
            p[0] = 11;
            wire_put_u32(p + 1, uint32_t(c.own_slot));
            wire_put_u32(p + 5, c.connection);
            wire_put_u32(p + 9, uint32_t(c.race_id));
            wire_put_u32(p + 13, c.highest_server_tic);
            wire_put_u32(p + 17, uint32_t(tic_counter));
            rider_state_record record;
            rider_state_pack(own, rider_state_track_ground(), &record);
            memcpy(p + 21, record.bytes, rider_state_size);
            net_send_packet(p, 60);
        }
    }
    // Without a riding slot, a keep-alive goes out every 10 s.
    if (riding_slot == net_no_slot && game_clock >= c.keep_alive_time) {
        c.keep_alive_time = game_clock + 10.0;
        queue_keep_alive();
    }
    // Rider info changes are held back while menu_page is 2 or 7.
    if (c.rider_info_changed && menu_page != 2 && menu_page != 7) {
        queue_rider_info();
        c.rider_info_changed = 0;
    }
}

void send_state_packet()
{
    net_client_record& c = net_client;
    // Each state's packet is resent once a second until the server's reply moves the state on. The
    // track acknowledgment is type 5, the bike acknowledgment type 7 with the last info slot,
    // loaded type 9, and restart type 14.
    switch (c.state) {
    case client_contacting: net_send_contact(); break;
    case client_admitted: net_send_client_info(); break;
    case client_track_known:
        console_print("Sending track acknowledgment\n");
        send_header_packet(5, 13, uint32_t(c.race_id));
        break;
    case client_taking_infos: {
        console_printf("Sending bike acknowledgment %d\n", c.last_info_slot);
        uint8_t p[17] = {};
        p[0] = 7;
        wire_put_u32(p + 1, uint32_t(c.own_slot));
        wire_put_u32(p + 5, c.connection);
        wire_put_u32(p + 9, uint32_t(c.race_id));
        wire_put_u32(p + 13, uint32_t(c.last_info_slot));
        net_send_packet(p, 17);
        break;
    }
    case client_loaded: send_header_packet(9, 13, uint32_t(c.race_id)); break;
    case client_restarting:
        console_print("Sending restart\n");
        send_header_packet(14, 13, uint32_t(c.race_id));
        break;
    case client_leaving: net_send_disconnect(); break;
    default: break;
    }
}

}  // namespace

void net_step()
{
    net_client_record& c = net_client;
    // Without a socket the only work is connecting, and only when a server name is set.
    if (c.socket < 0) {
        if (c.server_name[0]) connect_step();
        return;
    }
    // Between server packets the server clock is advanced locally, up to INT32_MAX; 0 means no
    // server tic has been seen yet.
    if (net_server_tic > 0 && net_server_tic < INT32_MAX) net_server_tic++;
    poll_network();
    // poll_network can reset the client and close the socket.
    if (c.socket < 0) return;
    reliable_step();
    if (redirect_due()) {
        net_set_state(client_leaving);
        console_printf("Redirecting to '%s'", redirect_target());
    }
    // While racing, sending goes through racing_step instead of the once-a-second resend.
    if (c.state == client_racing) {
        racing_step();
        return;
    }
    // A silent server must not keep the client leaving for ever: after 5 s
    // it lets go as if the server had answered.
    if (c.state == client_leaving && game_clock - c.state_since >= leaving_limit) {
        net_reset();
        return;
    }
    // Both the one-second interval and the immediate send after net_set_state come from
    // last_send_time.
    if (game_clock - c.last_send_time >= 1.0) {
        c.last_send_time = game_clock;
        send_state_packet();
    }
}

int rider_off_course(int slot)
{
    if (slot < 0 || slot >= 160 || !rider_table[slot]) return 0;
    const rider* r = rider_table[slot];
    int32_t n = rider_gate_count(r);
    // A rider with no gates yet counts as off course.
    if (n <= 0) return 1;
    // Checks the intervals of the last three gates, with i running from max(1, n - 3) to n. a is
    // the tic of the latest recorded gate before i, or else the gate-drop tic. b is the next
    // recorded gate from i on, or else now, so for i = n the interval is the time since the last
    // gate.
    for (int32_t i = std::max(1, n - 3); i <= n; i++) {
        int64_t a = net_slot_kinds[160];
        for (int32_t j = i - 1; j >= std::max(0, i - 3); j--) {
            int32_t t = rider_gate_tic(r, j);
            if (t >= 0) {
                a = t;
                break;
            }
        }
        int64_t b = tic_counter;
        for (int32_t j = i; j < n; j++) {
            int32_t t = rider_gate_tic(r, j);
            if (t >= 0) {
                b = t;
                break;
            }
        }
        // Only the first rider in race_order with gates i - 1 and i both recorded sets the split;
        // reaching a rider with too few gates ends the search.
        for (int32_t k = 0; k < race_order_count; k++) {
            int32_t s = race_order[k].slot;
            const rider* o = s >= 0 && s < 160 ? rider_table[s] : nullptr;
            if (!o) continue;
            if (rider_gate_count(o) < i + 1) break;
            int32_t t0 = rider_gate_tic(o, i - 1), t1 = rider_gate_tic(o, i);
            if (t0 < 0 || t1 < 0) continue;
            double split = double(int64_t(t1) - t0) * tic_length;
            double lost = double(b - a) * tic_length;
            // Off course when the time lost reaches scale times that split plus bias: a 20 s split
            // with scale 1.5 and bias 10 gives a limit of 40 s.
            if (lost >= double(net_client.off_course_scale) * split + double(net_client.off_course_bias)) return 1;
            break;
        }
    }
    return 0;
}

int rider_state_current(int slot)
{
    const net_client_record& c = net_client;
    // With no own rider, every slot counts as current.
    if (c.own_slot == net_no_slot || !rider_table[c.own_slot]) return 1;
    if (slot < 0 || slot >= 160 || !rider_table[slot]) return 0;
    // Other riders whose last state is 1 s old or more are not current.
    if (slot != c.own_slot && double(int64_t(tic_counter) - int64_t(c.last_state_tic[slot])) * tic_length >= 1.0)
        return 0;
    // With at most one rider in the race order, every present rider is current.
    if (race_order_count <= 1) return 1;
    double since_drop = double(int64_t(tic_counter) - net_slot_kinds[160]) * tic_length;
    bool early = since_drop < double(c.off_course_bias);
    const rider* own = rider_table[c.own_slot];
    // Every rider counts as current in three cases: within off_course_bias seconds of the gate
    // drop, once the own rider has finished, or while the own rider is off course. Otherwise only
    // riders who are neither finished nor off course are current.
    if (early || own->finished || rider_off_course(c.own_slot)) return 1;
    const rider* r = rider_table[slot];
    return !r->finished && !rider_off_course(slot);
}
