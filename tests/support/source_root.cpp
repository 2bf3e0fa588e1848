#include "support/source_root.h"

// The folder reaches this one small file only: a path on the compiler's
// command line keys the compiler cache, and the tests that read the
// sources then compile alike in any clone.
const char* test_source_root() { return ZT_SOURCE_ROOT; }
