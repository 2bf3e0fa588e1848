#pragma once
// A scripted player for runs of the whole program in the test's process:
// steps of key presses, typed text and checks, one taken when its frame
// comes (the program's frame hook calls player_script_step), each with the
// frames to wait after it, or a condition to wait for.
#include <SDL.h>

#include <functional>
#include <vector>

// One scripted action and the frames to wait after it.
// A step with `until` waits for it to hold, at most `wait` frames, then acts.
struct script_step {
    std::function<void()> act;
    int wait;
    std::function<bool()> until;
};

struct player_script {
    std::vector<script_step> steps;
    size_t next_step = 0;
    int next_frame = 0;
    int until_since = -1;
};
extern player_script script;

// Empties the script and starts it again from its first step.
void script_clear();
// Starts the script from its first step, keeping its steps.
void script_rewind();
// Takes the step whose frame has come; the frame hook calls it.
void player_script_step(int frame);

// Pushes a key press or release into SDL's queue, as the keyboard would.
void push_key(SDL_Scancode key, bool down);
// Steps: a press and release `times` times, 2 frames each.
void key(SDL_Scancode k, int times = 1);
// A step typing text (one SDL text event).
void type(const char* text);
void then(std::function<void()> act, int wait = 1);
void wait(int frames);
// Waits for a condition, at most `frames` frames; then acts.
void wait_until(std::function<bool()> condition, int frames, std::function<void()> act = [] {});
