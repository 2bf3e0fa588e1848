/*
 * Helpers for strings, for reading command-line options and for splitting a sleep into whole
 * seconds and microseconds. The option functions share an option_cursor: each match consumes
 * arguments from its front, and "--" stops all further matching.
 */
#include "core/util.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "platform/vesk_clock.h"

void copy_bounded(char* dest, const char* source, int size)
{
    if (size <= 0) return;
    size_t n = strnlen(source, size_t(size));
    // strnlen stops at size, and the cut to size-1 leaves room for the terminator: with size 4,
    // "hello" becomes "hel".
    if (n > size_t(size) - 1) n = size_t(size) - 1;
    memcpy(dest, source, n);
    dest[n] = 0;
}

void trim_trailing_blanks(char* text)
{
    size_t n = strlen(text);
    while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = 0;
}

bool keyword_match(const char* text, const char* word)
{
    while (isspace(static_cast<unsigned char>(*text))) text++;
    size_t n = strlen(word);
    if (strncmp(text, word, n) != 0) return false;
    // With word "run", "  run 3" and "run" match, but "runner" does not.
    return text[n] == 0 || isspace(static_cast<unsigned char>(text[n]));
}

bool ends_with(const char* text, const char* suffix)
{
    size_t t = strlen(text), s = strlen(suffix);
    return t >= s && memcmp(text + t - s, suffix, s) == 0;
}

namespace {
void consume(option_cursor* cursor)
{
    cursor->next++;
    cursor->remaining--;
}
} // namespace

int option_flag(option_cursor* cursor, const char* name)
{
    if (cursor->remaining <= 0 || cursor->options_ended) return 0;
    if (strcmp(cursor->next[0], name) != 0) return 0;
    consume(cursor);
    return 1;
}

int option_value(option_cursor* cursor, const char* name, const char** value)
{
    if (!value) return option_flag(cursor, name);
    if (cursor->remaining <= 0 || cursor->options_ended) return 0;
    const char* arg = cursor->next[0];
    // The "--" is consumed, and from then on every option call returns 0.
    if (strcmp(arg, "--") == 0) {
        cursor->options_ended = 1;
        consume(cursor);
        return 0;
    }
    if (strcmp(arg, name) == 0) {
        consume(cursor);
        *value = nullptr;
        // When the name is the last argument it still matches, and the value stays null.
        if (cursor->remaining > 0) {
            *value = cursor->next[0];
            consume(cursor);
        }
        return 1;
    }
    size_t n = strlen(name);
    // In "name=value" the value points just past the '=' inside that same argument.
    if (strncmp(arg, name, n) == 0 && arg[n] == '=') {
        consume(cursor);
        *value = arg + n + 1;
        return 1;
    }
    return 0;
}

int sleep_split(double seconds, int32_t* whole, int32_t* microseconds)
{
    // NaN fails every comparison, so this one test also turns it away.
    if (!(seconds > 0)) return 0; // negative and NaN
    if (seconds > 86400) seconds = 86400;
    // For 1.25 the split gives 1 whole second and 250000 microseconds, with the fraction
    // truncated.
    double w = std::floor(seconds);
    *whole = int32_t(w);
    *microseconds = int32_t((seconds - w) * 1e6);
    return 1;
}

void sleep_seconds(double seconds)
{
    int32_t whole, microseconds;
    if (sleep_split(seconds, &whole, &microseconds)) vesk_sleep(whole, microseconds);
}

int scan_int32s(const char* text, int32_t* out, int max)
{
    int got = 0;
    while (got < max) {
        char* end = nullptr;
        errno = 0;
        long long v = strtoll(text, &end, 10);
        // Once no digits are left, the count read so far is returned.
        if (end == text) break;
        // errno is cleared before the call, so ERANGE comes from this strtoll; the range test
        // rejects values a long long holds but an int32_t does not.
        if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return -1;
        out[got++] = int32_t(v);
        text = end;
    }
    return got;
}
