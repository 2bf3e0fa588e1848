#pragma once
// The hooks through which the lower layers ask the layers above them: the
// loading screens behind core's progress reports, the program's frame
// statistics and the editor's scene export behind the console's commands,
// and the race's questions to the views, the track's script, the editor,
// the engine sound and the race server (game/race_hooks.h). The program
// installs every one at start-up; a test that runs a layer with the
// program's answers installs them too.

void program_hooks_install();
// The race's hooks and the network client's alone: what a headless run of
// races (a tool, a benchmark) needs to race as the program does.
void race_hooks_install();
