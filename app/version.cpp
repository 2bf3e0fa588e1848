/*
 * Defines the program's version string as fixed text that other files can read.
 */
#include "app/version.h"

const char* const zentrik_version = "0.1.0";
