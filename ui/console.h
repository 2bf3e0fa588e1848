#pragma once
// The console: the lines of the message log (core/message_log.h) shown over
// the game view as they fade, the console page with its scroll, the chat line
// and its history, and the "--console-commands" queue.
#include <cstdint>

#include "core/message_log.h"
#include "ui/widgets.h"

// ---- Fading ------------------------------------------------------------------

// Once a frame: when now is past fade_time and lines are shown, one fewer is
// shown and the next goes 5 s later. A new line holds them all for 2 s.
void console_fade(double now);

// Draws the shown lines, oldest first, one text line apart downwards from
// the current origin, as shadowed light-grey text (the HUD places and
// scales them after its status lines).
void console_draw_shown_lines();

// ---- The console page ----------------------------------------------------------

constexpr int console_page_rows = 50;
constexpr int console_scroll_max = 950;
extern int32_t console_scroll;
// Row 0..49 of the page, oldest at the top; with the page scrolled back, row
// 49 is the marker and null is returned for rows past it.
const char* console_page_row(int row);
extern const char console_scroll_marker[];
void console_scroll_by(int lines);

// ---- Chat line and history ---------------------------------------------------

constexpr int chat_line_length = 119;
constexpr int console_history_size = 100;  // entry 0 and 99 stored lines
extern menu_text chat_line;
// Entry 0 is the line being edited; 1..history_count the submitted lines,
// newest first.
extern char console_history[console_history_size][chat_line_length + 1];
extern int32_t history_count;  // 0..99
extern int32_t history_index;  // the entry being browsed, 0 = the edit line
// Game-clock time of the last chat line sent (the page and the queue share it).
extern double last_chat_time;

// "up" (direction +1, older) or "down" (-1): the line is kept in the entry
// being browsed and the next entry is loaded. "up" stops at the oldest
// stored line and does nothing with none.
void console_history_browse(int direction);
// Stores the chat line as the newest entry and empties the line.
void console_history_record();

// Chat under the 2-s rule: 1 when sent (or answered "Not connected to
// server" offline), 0 when it came too soon ("No one likes a spammer" unless
// empty). Sends through the reliable queue as item 19.
int console_chat(const char* text, double now);
// The page's Enter: a "/" or "\" line goes to the console command handler
// (recorded when it knows the word), anything else is chat (recorded when
// taken). Returns 1 when the line was taken.
int console_submit(double now);

// The console page's keys: Enter and keypad Enter submit, "up"/"down" browse
// the history, "page up"/"page down" scroll by one line. 1 when the key was
// one of these; any other key is the text field's.
int console_page_key(uint32_t code, double now);

// ---- The "--console-commands" queue -------------------------------------------

enum console_piece_kind { console_piece_none, console_piece_command, console_piece_chat };
// Takes the next ";"-separated piece of *queue (at most 119 characters) into
// piece and moves *queue past it; *queue becomes null once it is used up.
console_piece_kind console_queue_take(const char** queue, char* piece, int size);
// The console command handler (owned by the console commands); 1 when it
// knew the word.
int console_command(const char* line);
