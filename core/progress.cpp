/*
 * Every hook starts as a no-op, with a clock that reads 0, and progress_hooks_reset puts them all
 * back.
 */
#include "core/progress.h"

namespace {

void no_text(const char*) {}
void no_call() {}
double no_clock() { return 0; }

}  // namespace

progress_hooks progress = {no_text, no_text, no_text, no_text, no_text, no_call, no_clock, no_call, no_call};

void progress_hooks_reset() { progress = {no_text, no_text, no_text, no_text, no_text, no_call, no_clock, no_call, no_call}; }
