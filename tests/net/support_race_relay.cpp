/*
 * A scripted server for tests with several clients. Each new address that makes contact gets the
 * next slot. Once expected_clients have sent rider info, the relay announces the race, answers
 * with the riders, forwards each state record to the other loaded clients and passes chat and lap
 * times on as reliable items. relay_step must be called repeatedly: it advances the relay's tic
 * from the first contact's clock, handles every waiting datagram, then resends each client's
 * oldest unacknowledged item.
 */
#include "race_relay.h"

#include <cstring>

namespace {

relay_client* client_at(race_relay* r, const net_address& a)
{
    // Gone clients are skipped, so a departed address that makes contact again becomes a new
    // client with a new slot.
    for (relay_client& c : r->clients)
        if (!c.gone && net_address_equal(&c.address, &a)) return &c;
    return nullptr;
}

void send_to(race_relay* r, const relay_client& c, const bytes& p) { fake_server_send_to(&r->server, p, c.address); }

void queue_item(relay_client& c, int kind, const bytes& body)
{
    // Sequence numbers run separately for each receiving client, from its next_out.
    c.items.push_back(server_item(c.next_out++, kind, body));
}

bool everyone_in(const race_relay* r)
{
    int n = 0;
    for (const relay_client& c : r->clients) n += !c.info.empty();
    return n >= r->expected_clients;
}

void send_race(race_relay* r, const relay_client& c)
{
    send_to(r, c, server_race(r->race_id, 0, r->laps, r->gate_drop, r->digest, r->track));
}

// The other riders' infos in rising slot order, then the client's own.
void send_riders(race_relay* r, const relay_client& c)
{
    for (const relay_client& o : r->clients)
        if (!o.gone && o.slot != c.slot) send_to(r, c, server_rider_info(r->race_id, uint32_t(o.slot), o.info));
    // A watch-only relay gives every client slot 160 as its riding slot.
    send_to(r, c, server_riding(r->race_id, r->watch_only ? 160u : uint32_t(c.slot), c.info));
}

void relay_state(race_relay* r, const relay_client& from, const bytes& p)
{
    state_entry e{};
    e.slot = uint16_t(from.slot);
    e.lag = 0;
    // Offsets follow the client's type 11 packet: its tic at byte 17 and the 39-byte record at
    // bytes 21 to 59, which is why handle requires 60 bytes.
    e.tic = u32_at(p, 17);
    memcpy(e.record, p.data() + 21, 39);
    for (const relay_client& o : r->clients)
        if (!o.gone && o.slot != from.slot && o.loaded)
            send_to(r, o, server_states(r->race_id, r->tic, o.last_local_tic, 1, {e}));
}

void reliable_in(race_relay* r, relay_client& c, const bytes& p)
{
    uint32_t seq = u32_at(p, 9);
    // The ack goes out before the order check, so a repeat of an item already applied is still
    // acked. Only the expected sequence number is applied.
    send_to(r, c, packet_builder(18).u32(seq).b);
    if (seq != c.expected) return;
    c.expected++;
    int kind = p[13];
    bytes body(p.begin() + 14, p.end());
    if (kind == 19) {
        r->chat.emplace_back(body.begin(), body.end());
        for (relay_client& o : r->clients)
            if (!o.gone && o.slot != c.slot) queue_item(o, 19, body);
    } else if (kind == 21 && body.size() >= 12) {
        c.gates.emplace_back(u32_at(body, 4), u32_at(body, 8));
        packet_builder laps(0);
        // The builder starts with a type byte; clearing it leaves just the fields. These form the
        // kind 21 body: race id, a count of 1, the sender's slot, the gate index and its tic.
        laps.b.clear();
        laps.u32(r->race_id).u32(1).u32(uint32_t(c.slot)).u32(u32_at(body, 4)).u32(u32_at(body, 8));
        for (relay_client& o : r->clients)
            if (!o.gone && o.slot != c.slot) queue_item(o, 21, laps.b);
    }
}

void handle(race_relay* r, const bytes& p, const net_address& from, double now)
{
    relay_client* c = client_at(r, from);
    int type = p[0];
    r->datagrams++;
    if (type == 0) {
        r->contacts++;
        if (!c) {
            relay_client n;
            n.address = from;
            n.slot = int32_t(r->clients.size());
            n.connection = 1000u + uint32_t(n.slot);
            r->clients.push_back(n);
            c = &r->clients.back();
            // A negative start_clock means no contact yet, so only the first contact sets the
            // clock.
            if (r->start_clock < 0) {
                r->start_clock = now;
                // Tic 1921: fifteen seconds of 128 tics after tic 1, the relay's tic at the first
                // contact.
                r->gate_drop = 1 + 15 * 128;
            }
        }
        // A repeated contact from a known address gets the same welcome again.
        send_to(r, *c, server_welcome(uint32_t(c->slot), c->connection, 6));
        return;
    }
    if (!c) return;
    switch (type) {
    case 3:
        // The rider info text is everything from byte 41 on.
        c->info.assign(p.begin() + 41, p.end());
        if (everyone_in(r))
            for (relay_client& o : r->clients)
                if (!o.gone && !o.info.empty() && !o.loaded) send_race(r, o);
        break;
    case 5:
    case 7:
        if (everyone_in(r)) send_riders(r, *c);
        break;
    case 9:
        c->loaded = true;
        send_to(r, *c, server_clock(r->race_id, r->tic, 0));
        break;
    case 11:
        if (p.size() < 60) break;
        c->states_received++;
        c->last_local_tic = u32_at(p, 17);
        c->states.push_back(relayed_state{c->last_local_tic, {}});
        memcpy(c->states.back().record, p.data() + 21, 39);
        relay_state(r, *c, p);
        break;
    case 15: c->gone = true; break;
    case 17: reliable_in(r, *c, p); break;
    case 18:
        if (!c->items.empty() && u32_at(c->items.front(), 1) == u32_at(p, 9)) {
            c->items.pop_front();
            // Backdating the send time lets relay_step send the next queued item on its next call
            // instead of waiting half a second.
            c->item_sent = -1e9;
        }
        break;
    default: break;
    }
}

}  // namespace

bool relay_open(race_relay* r) { return fake_server_open(&r->server); }

void relay_close(race_relay* r) { fake_server_close(&r->server); }

void relay_step(race_relay* r, double now)
{
    // For example, 2.5 s after the first contact the tic is 1 + 320 = 321.
    if (r->start_clock >= 0) r->tic = 1 + uint32_t((now - r->start_clock) * 128.0);
    bytes p;
    net_address from;
    while (fake_server_receive_one(&r->server, &p, &from))
        if (!p.empty()) handle(r, p, from, now);
    // Each client's oldest item is in flight, re-sent every half second.
    for (relay_client& c : r->clients) {
        if (c.gone || c.items.empty() || now - c.item_sent < 0.5) continue;
        c.item_sent = now;
        send_to(r, c, c.items.front());
    }
}
