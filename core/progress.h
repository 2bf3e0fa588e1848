#pragma once
// Progress of long work on the main thread: the file index, the terrain, the
// track list and the race reset report what they are doing through these
// hooks. The program points them at the loading screens at start-up, which
// keep the window alive while the work runs; until then every report is a
// no-op and the clock stands at 0.
struct progress_hooks {
    void (*status)(const char* text);          // a new status text
    void (*status_logged)(const char* text);   // status, and the text to the log
    void (*status_restart)(const char* text);  // status_logged, the dots start again
    void (*progress)(const char* text);        // the text and 0 to 3 dots
    void (*done)(const char* text);            // the text and "...done"
    void (*tick)();                            // cheap enough for tight loops
    double (*clock)();                         // seconds the reports are timed by
    // The longest wait between two status texts: restarted at a race reset
    // and logged when the race is ready.
    void (*timing_restart)();
    void (*timing_log)();
};
extern progress_hooks progress;

// Every hook back to its no-op.
void progress_hooks_reset();
