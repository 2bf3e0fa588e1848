#pragma once
// The software rasteriser turns a program into machine code once for every
// drawing state it is used in (blending, depth test, the kinds of texture
// bound, the vertex layout, the buffer drawn into), at the first draw in that
// state and on the thread that draws: 30 to 170 ms apiece. It keeps what it
// makes in its shader cache on disk, where any context finds it. With an
// empty cache (the first start after installing the game or the driver) the
// first race frame met some fifteen new states one after another.
//
// The warm-up draws in each of those states on a helper context on a second
// thread, into a hidden window, while the main thread loads the track: the
// main thread then reads most of the code from the cache instead of making
// it. The states are listed from the end of the race frame backwards, so
// that the main thread, going forwards, meets the helper's work rather than
// repeating it. The helper runs at the lowest priority, on processor time
// nothing else wants: on a machine with no free core it gets little done,
// and the frame makes its code itself as before. A state missing from the
// list, or one the driver does not keep (its set-up code is made per
// context), costs what it did without the warm-up; nothing drawn depends on
// it. With the driver's shader cache turned off the helper is not started.
struct vesk_window;

// Starts the helper (once the programs are built); nothing when the
// platform gives no second context.
void program_warm_up_start(vesk_window* window);
// Stops the helper and waits for it, then closes its context. Before the
// programs are deleted.
void program_warm_up_finish();
// States drawn by the helper since the start, and how many it lists (for
// the log).
int program_warm_up_drawn();
int program_warm_up_listed();
