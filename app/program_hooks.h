#pragma once
// The hooks through which the lower layers ask the layers above them: the
// loading screens behind core's progress reports, the program's frame
// statistics and the editor's scene export behind the console's commands,
// and the race reset's calls to the network, the scripts, the editor and
// the views. The program installs every one at start-up; a test that runs a
// layer with the program's answers installs them too.

void program_hooks_install();
