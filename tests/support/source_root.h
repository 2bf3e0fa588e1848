#pragma once
// The project's source folder, as the build named it: for the tests that
// read the game's own files (its sources, the pictures in docs/).
const char* test_source_root();
