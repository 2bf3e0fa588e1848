#include "core/run_options.h"

run_options options;
