// Console services: the text screen and the keyboard as the system sees them.
// Screen positions are a column and a row counted from 1 at the top left.
// A key without a character (a cursor or function key) gives two codes on two
// reads: 0, then its PC scan code, which waits in between like a typed key.
// Keys come from the console (a keyboard, a terminal) or from a file or a
// pipe. Keys typed ahead exist only on the console; keys from a file are
// answers, read one by one as they are asked for, never a request to stop.
// The platform provides clear_screen, place_cursor, read_key, key_waiting,
// keys_from_console and console_write; the rest is written once in
// console_common.cpp and shared by every platform.
#pragma once

#include <cstddef>
#include <cstdint>

// One value handed to print_text or format_text. "%s" takes a text, "%d" and
// "%ld" take a number; numbers are carried as 64-bit so that sizes and free
// bytes print in full.
struct FormatArg {
    enum Kind { Text, Number };
    Kind kind;
    const char* text;
    std::int64_t number;

    FormatArg(const char* t) : kind(Text), text(t ? t : "(null)"), number(0) {}
    FormatArg(char* t) : FormatArg(static_cast<const char*>(t)) {}
    FormatArg(int n) : kind(Number), text(nullptr), number(n) {}
    FormatArg(long n) : kind(Number), text(nullptr), number(n) {}
    FormatArg(long long n) : kind(Number), text(nullptr), number(n) {}
    FormatArg(unsigned n) : kind(Number), text(nullptr), number(n) {}
    FormatArg(unsigned long n)
        : kind(Number), text(nullptr), number(static_cast<std::int64_t>(n)) {}
    FormatArg(short n) : kind(Number), text(nullptr), number(n) {}
    FormatArg(unsigned short n) : kind(Number), text(nullptr), number(n) {}
};

// What read_key gives once the keys have ended (a file or a pipe at its end,
// a terminal gone), and again at every later call.
constexpr int no_more_keys = -1;

// Platform operations.
void clear_screen();                     // blank screen, cursor at column 1, row 1
void place_cursor(int column, int row);  // off the screen: nothing moves
int read_key();                          // waits; 0 to 255, not echoed, or no_more_keys
// Non-zero when a key typed ahead on the console waits, or a break key
// (Ctrl-C, code 3) that ended a command; the key stays waiting. Keys from a
// file or a pipe never wait so.
int key_waiting();
// Non-zero when the keys come from the console (DOS: IOCTL 4400h on the
// standard input reports a device), 0 when from a file or a pipe.
int keys_from_console();
void console_write(const char* text, std::size_t length);  // shown before it returns

// Formats into a buffer of the given capacity (terminator included).
// Returns 0 when the whole result fits; otherwise the buffer is left empty
// and the result is non-zero, so that a cut text is never used.
int format_text_into(char* buffer, std::size_t capacity, const char* format, const FormatArg* args,
                     int count);
// Prints the formatted text at the cursor.
void print_formatted(const char* format, const FormatArg* args, int count);

template <typename... Args>
void print_text(const char* format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    print_formatted(format, list, static_cast<int>(sizeof...(Args)));
}

template <std::size_t N, typename... Args>
int format_text(char (&buffer)[N], const char* format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return format_text_into(buffer, N, format, list, static_cast<int>(sizeof...(Args)));
}

// a to z become A to Z; every other code stays.
int to_upper(int code);
// Drops every key that is waiting; returns at once when none is.
void flush_keys();
// Shows "\n\n\n ----->Hit a key...", waits for one key, then drops the rest.
// A hold for the eye: with keys from a file or a pipe, whose keys answer
// the questions to come, it does nothing.
void pause_for_key();
