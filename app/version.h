/*
 * Declares the constant version string, defined once in app/version.cpp, for any file.
 */
#pragma once
extern const char* const zentrik_version;
