/*
 * Holds one global script of steps and plays it from the frame hook. key, type, then, wait and
 * wait_until append steps. player_script_step, given the current frame number, takes the next step
 * once that frame reaches next_frame. A plain step acts and then holds the script for its wait
 * frames. A step with a condition acts once the condition holds or its wait frames run out. Call
 * script_clear or script_rewind before a run so the counters start from step 0 and frame 0.
 */
#include "support_player_script.h"

#include <cstdio>

player_script script;

void script_clear()
{
    script.steps.clear();
    script_rewind();
}

void script_rewind()
{
    script.next_step = 0;
    script.next_frame = 0;
    script.until_since = -1;
}

void player_script_step(int frame)
{
    // Frames before next_frame, and any frame after the last step, do nothing.
    if (frame < script.next_frame || script.next_step >= script.steps.size()) return;
    const script_step& s = script.steps[script.next_step];
    if (s.until) {
        if (script.until_since < 0) script.until_since = frame;
        // Example: wait 10, first seen at frame 40. A false condition returns through frame 49,
        // and the step acts at frame 50 whether or not the condition ever held.
        if (!s.until() && frame - script.until_since < s.wait) return;
        script.until_since = -1;
        s.act();
        script.next_frame = frame + 1;
    } else {
        s.act();
        script.next_frame = frame + s.wait;
    }
    script.next_step++;
}

void push_key(SDL_Scancode key, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = key;
    SDL_PushEvent(&e);
}

void key(SDL_Scancode k, int times)
{
    for (int i = 0; i < times; i++) script.steps.push_back({[k] { push_key(k, true), push_key(k, false); }, 2, {}});
}

void type(const char* text)
{
    script.steps.push_back({[text] {
                                SDL_Event e{};
                                e.type = SDL_TEXTINPUT;
                                // snprintf cuts text longer than SDL's fixed text buffer and
                                // always ends it with a terminator.
                                snprintf(e.text.text, sizeof e.text.text, "%s", text);
                                SDL_PushEvent(&e);
                            },
                            2, {}});
}

void then(std::function<void()> act, int wait)
{
    script.steps.push_back({std::move(act), wait, {}});
}

void wait(int frames)
{
    script.steps.push_back({[] {}, frames, {}});
}

void wait_until(std::function<bool()> condition, int frames, std::function<void()> act)
{
    script.steps.push_back({std::move(act), frames, std::move(condition)});
}
