/*
 * Defines the run's options record and its read-only view.
 */
#include "core/run_options.h"

run_options startup_options;
const run_options& options = startup_options;
