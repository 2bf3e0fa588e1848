/*
 * Shows the newest message-log lines over the game view, runs the scrollable console page, the
 * chat line with its history, and the splitting of the command queue. console_fade lowers
 * message_log.shown_count over time, and console_draw_shown_lines draws that many recent lines.
 * console_page_key sends Enter to console_submit. That passes a "/" or "\" line to console_command
 * and any other line to console_chat, then stores a taken line through console_history_record. Up
 * and down browse the same console_history array, and page keys move console_scroll, which
 * console_page_row reads.
 */
#include "ui/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/game_state.h"
#include "core/util.h"
#include "gfx/text.h"
#include "gfx/ztgl.h"
#include "net/reliable.h"
#include "platform/vesk_input.h"
#include "platform/vesk_log.h"

void console_fade(double now)
{
    // Only one line fades per call, and the next fade waits 5 s more, so 3 shown lines go at
    // fade_time, fade_time + 5 and fade_time + 10.
    if (now > message_log.fade_time && message_log.shown_count > 0) {
        message_log.shown_count--;
        message_log.fade_time = now + 5;
    }
}

void console_draw_shown_lines()
{
    int n = message_log.shown_count;
    for (int k = 0; k < n; k++) {
        ztglPushMatrix();
        ztglTranslatef(0, -float(k), 0);
        // A line printed with its line break shows without it.
        const char* line = console_recent_line(n, k);
        char shown[console_line_size];
        size_t length = strcspn(line, "\r\n");
        memcpy(shown, line, length);
        shown[length] = 0;
        draw_text_shadowed(0.8f, 0.8f, 0.8f, 1, shown);
        ztglPopMatrix();
    }
}

// ---- The console page ------------------------------------------------------------

int32_t console_scroll;
const char console_scroll_marker[] = "^    ^    ^    ^    ^";

const char* console_page_row(int row)
{
    if (row < 0 || row >= console_page_rows) return nullptr;
    // Once scrolled back, the last row shows the marker in place of the newest line it would have
    // held.
    if (console_scroll > 0 && row >= console_page_rows - 1)
        return row == console_page_rows - 1 ? console_scroll_marker : nullptr;
    // write_index is the next slot to write. Unscrolled, row 0 is 50 lines back and row 49 is the
    // newest. With write_index 100 and scroll 3, row 0 reads ring slot 47 and row 48 reads slot
    // 95.
    return message_log.lines[console_ring_index(message_log.write_index + row - console_scroll - console_page_rows)];
}

void console_scroll_by(int lines)
{
    int v = console_scroll + lines;
    // Clamped so that repeated page keys stop at 0 and at console_scroll_max instead of running
    // past them.
    console_scroll = v < 0 ? 0 : v > console_scroll_max ? console_scroll_max : v;
}

// ---- Chat line and history ----------------------------------------------------------

char console_history[console_history_size][chat_line_length + 1];
int32_t history_count;
int32_t history_index;
double last_chat_time = -1e9;
static char chat_line_buffer[chat_line_length + 1];
menu_text chat_line = {"> ", chat_line_length, chat_line_buffer, 0, 1, {-1, -1, -1, -1}};

void console_history_browse(int direction)
{
    // The line being typed lives in entry 0 and the stored lines in
    // 1..history_count, so browsing never leaves the stored lines, and "up"
    // with nothing stored stays on the edit line.
    copy_bounded(console_history[history_index], chat_line.text, chat_line_length + 1);
    int next = history_index + (direction > 0 ? 1 : -1);
    // Clamped to 0..history_count: with 2 stored lines, "up" from index 2 stays at 2 and "down"
    // from 0 stays at 0.
    history_index = next < 0 ? 0 : next > history_count ? history_count : next;
    menu_text_set(&chat_line, console_history[history_index]);
    chat_line.cursor = int32_t(strlen(chat_line.text));
}

void console_history_record()
{
    copy_bounded(console_history[0], chat_line.text, chat_line_length + 1);
    // Every line moves one place older; the oldest falls off the end.
    memmove(console_history[1], console_history[0], sizeof console_history[0] * (console_history_size - 1));
    // Capped at 99 because entry 0 is kept for the edit line.
    if (history_count < console_history_size - 1) history_count++;
    console_history[0][0] = 0;
    history_index = 0;
    menu_text_set(&chat_line, "");
    chat_line.cursor = 0;
}

int console_chat(const char* text, double now)
{
    // A line sent at 10.0 s blocks the next one until after 12.0 s. The first line always passes
    // because last_chat_time starts at -1e9.
    if (now - last_chat_time > 2) {
        last_chat_time = now;
        send_script_message(reliable_chat, text, int32_t(strlen(text)));
        return 1;
    }
    if (text[0]) console_print("No one likes a spammer");
    return 0;
}

int console_submit(double now)
{
    char line[chat_line_length + 1];
    copy_bounded(line, chat_line.text, sizeof line);
    // Only a taken line is recorded and cleared, so a refused or unknown line stays in the field
    // for editing.
    int taken = line[0] == '/' || line[0] == '\\' ? console_command(line) : console_chat(line, now);
    if (taken) console_history_record();
    return taken;
}

int console_page_key(uint32_t code, double now)
{
    enum { enter, keypad_enter, up, down, page_up, page_down, key_count };
    static const char* const names[key_count] = {"enter", "keypad enter", "up", "down", "page up", "page down"};
    static uint32_t codes[key_count];
    static bool resolved = false;
    if (!resolved) {
        for (int i = 0; i < key_count; i++)
            if (!vesk_key_by_name(nullptr, &codes[i], names[i])) codes[i] = 0;
        resolved = true;
    }
    int key = -1;
    // The first matching entry wins, so a code shared by two names takes the earlier case.
    for (int i = 0; i < key_count && key < 0; i++)
        if (codes[i] && codes[i] == code) key = i;
    switch (key) {
    case enter:
    case keypad_enter: console_submit(now); return 1;
    case up: console_history_browse(+1); return 1;
    case down: console_history_browse(-1); return 1;
    case page_up: console_scroll_by(+1); return 1;
    case page_down: console_scroll_by(-1); return 1;
    default: return 0;
    }
}

// ---- The "--console-commands" queue ---------------------------------------------------

console_piece_kind console_queue_take(const char** queue, char* piece, int size)
{
    const char* q = *queue;
    if (!q || !*q) {
        *queue = nullptr;
        if (size > 0) piece[0] = 0;
        return console_piece_none;
    }
    // A piece ends at the first ";". For "/fov 90;hi" the command "/fov 90" comes first, then the
    // chat "hi", and then the queue is null.
    size_t n = strcspn(q, ";");
    // A longer piece is cut to 119 characters, but the queue still moves past all of it.
    size_t keep = n < size_t(chat_line_length) ? n : size_t(chat_line_length);
    if (size > 0) copy_bounded(piece, q, int(keep + 1 < size_t(size) ? keep + 1 : size_t(size)));
    *queue = q[n] == ';' && q[n + 1] ? q + n + 1 : nullptr;
    // An empty piece, as between ";;", counts as chat.
    return piece[0] == '/' || piece[0] == '\\' ? console_piece_command : console_piece_chat;
}
