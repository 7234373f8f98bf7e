// The console on a POSIX terminal: keys from standard input, decoded into
// DOS key codes (an escape sequence of a cursor or function key becomes 0
// and then the PC scan code), text to standard output, and clearing and
// cursor placing as ANSI sequences sent to the terminal, all through one
// output function. The terminal's size is kept until it changes; what was
// written since the last clearing is kept too, and written again when the
// terminal is resized while a key is awaited. Output that is no terminal,
// or a terminal of TERM=dumb, gets lines instead: no escape sequence, each
// clearing and placing a line break, and a screen that repeats the one
// before it (the polling of a full diskette) not written again. Keys from
// a file or a pipe are read as answers, never as keys typed ahead.
#include "platform/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/dos.h"
#include "platform/posix/console.h"
#include "platform/posix/polling_pace.h"

namespace {

// How long the rest of an escape sequence may take to arrive; a lone
// Escape is one with nothing behind it for this long.
constexpr int escape_wait_ms = 50;

std::deque<int> pending_codes;     // decoded codes not yet read
std::deque<unsigned char> unread;  // bytes taken from input but not decoded
bool input_ended = false;
// Output held back: everything while redirected; on a terminal the
// clearing and cursor placing only, which go out with the next text (one
// write instead of two or three) or before the program waits for a key or
// runs a command, so that no text ever waits.
std::string held_output;
// Whether the cursor is at the start of a line: after a line break, a
// clearing, or a placing at column 1.
bool at_line_start = true;

// How output goes: to a screen that takes escape sequences, or as lines to
// a terminal that does not (TERM=dumb) or to a file or a pipe.
enum class OutputKind { Screen, TerminalLines, RedirectedLines };
OutputKind output_kind_now() {
    if (!isatty(STDOUT_FILENO))
        return OutputKind::RedirectedLines;
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0 ? OutputKind::TerminalLines
                                                             : OutputKind::Screen;
}
OutputKind output_kind() {
    static const OutputKind kind = output_kind_now();
    return kind;
}
bool output_is_terminal() {
    return output_kind() != OutputKind::RedirectedLines;
}
bool output_is_screen() {
    return output_kind() == OutputKind::Screen;
}

// On a screen: what the program wrote since the last clearing, escape
// sequences and all, while nothing else wrote on it, so that it can be
// written again after a resize. A long listing keeps its end.
constexpr std::size_t screen_kept_most = 64 * 1024;
struct ScreenKept {
    std::string text;
    bool ours = false;  // no command has written on the screen since the clearing
};
ScreenKept screen_kept;

void keep_on_screen(const char* text, std::size_t length) {
    if (!screen_kept.ours)
        return;
    screen_kept.text.append(text, length);
    if (screen_kept.text.size() > screen_kept_most) {
        std::size_t cut =
            screen_kept.text.find('\n', screen_kept.text.size() - screen_kept_most / 2);
        screen_kept.text.erase(0, cut == std::string::npos ? screen_kept.text.size() : cut + 1);
    }
}

// As lines: the screen under way, held until it is seen to differ from the
// one before it (at its end, or before the program waits or runs a
// command), then written; once part of it is written the rest follows as
// it comes.
struct LinesScreen {
    std::string now;       // the screen under way, not yet written
    std::string before;    // the last screen, as written
    bool written = false;  // part of the screen under way is written: the rest goes straight
};
LinesScreen lines_screen;

void write_lines(const char* text, std::size_t length);

// Writes what is held of the screen under way, unless it repeats the one
// before it whole.
void settle_lines_screen() {
    LinesScreen& l = lines_screen;
    if (l.written)
        return;
    l.written = true;
    if (l.now == l.before) {
        l.now.clear();
        return;
    }
    l.before = l.now;
    l.now.clear();
    write_lines(l.before.data(), l.before.size());
}

void write_all(const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard output left non-blocking by another program.
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0)
                continue;
        }
        if (n <= 0)
            return;  // nowhere to write: the text is lost, not retried forever
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Every control sequence goes through here, and only to a screen.
void terminal_put(const char* sequence) {
    if (!output_is_screen())
        return;
    held_output.append(sequence);
    keep_on_screen(sequence, std::strlen(sequence));
}

// The terminal's size is asked once, and again only after it changed
// (SIGWINCH), not at every placing of the cursor.
volatile sig_atomic_t size_changed = 1;
volatile sig_atomic_t redraw_wanted = 0;  // resized since the screen was last drawn
int known_columns = 80;
int known_rows = 25;

void note_size_change(int) {
    size_changed = 1;
    redraw_wanted = 1;
}

void watch_size_changes() {
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    struct sigaction action {};
    action.sa_handler = note_size_change;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
}

void screen_size(int* columns, int* rows) {
    watch_size_changes();
    if (size_changed) {
        size_changed = 0;
        known_columns = 80;
        known_rows = 25;
        winsize w{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) {
            known_columns = w.ws_col;
            known_rows = w.ws_row;
        }
    }
    *columns = known_columns;
    *rows = known_rows;
}

long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// After a resize while a key is awaited: the screen written again, when
// all that is on it since the clearing is the program's own.
void redraw_after_resize() {
    redraw_wanted = 0;
    if (!output_is_screen() || !screen_kept.ours)
        return;
    std::string again = "\033[H\033[2J" + screen_kept.text;
    write_all(again.data(), again.size());
}

// Waits up to timeout_ms (forever when negative) for input to be readable;
// what is held back goes out before any wait. A wait for a key redraws the
// screen after a resize.
bool input_ready(int timeout_ms) {
    if (timeout_ms != 0)
        flush_console_output();
    long long deadline = now_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (redraw_wanted && timeout_ms < 0)
            redraw_after_resize();
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int wait = -1;
        if (timeout_ms >= 0) {
            long long left = deadline - now_ms();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        int r = poll(&p, 1, wait);
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return true;  // let read report the problem
    }
}

constexpr int no_byte = -1;

// One byte of input within timeout_ms (forever when negative); no_byte on
// timeout or at the end of input, which also sets input_ended.
int next_byte(int timeout_ms) {
    if (!unread.empty()) {
        int b = unread.front();
        unread.pop_front();
        return b;
    }
    if (input_ended)
        return no_byte;
    if (!input_ready(timeout_ms) && timeout_ms >= 0)
        return no_byte;
    for (;;) {
        unsigned char b;
        ssize_t n = read(STDIN_FILENO, &b, 1);
        if (n == 1)
            return b;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (timeout_ms >= 0)
                return no_byte;
            input_ready(-1);
            continue;
        }
        input_ended = true;
        return no_byte;
    }
}

// The bytes after Escape of the keys that have a PC scan code: the forms
// xterm, vt220 and the Linux console send.
struct EscapeKey {
    const char* sequence;
    int scan_code;
};

const EscapeKey escape_keys[] = {
    // Cursor keys, normal and application mode.
    {"[A", 72},
    {"[B", 80},
    {"[C", 77},
    {"[D", 75},
    {"[H", 71},
    {"[F", 79},
    {"OA", 72},
    {"OB", 80},
    {"OC", 77},
    {"OD", 75},
    {"OH", 71},
    {"OF", 79},
    // The editing keys of the vt220 keypad.
    {"[1~", 71},
    {"[2~", 82},
    {"[3~", 83},
    {"[4~", 79},
    {"[5~", 73},
    {"[6~", 81},
    {"[7~", 71},
    {"[8~", 79},
    // Function keys.
    {"OP", 59},
    {"OQ", 60},
    {"OR", 61},
    {"OS", 62},
    {"[P", 59},
    {"[Q", 60},
    {"[R", 61},
    {"[S", 62},  // F1 to F4 held with a modifier
    {"[11~", 59},
    {"[12~", 60},
    {"[13~", 61},
    {"[14~", 62},
    {"[15~", 63},
    {"[17~", 64},
    {"[18~", 65},
    {"[19~", 66},
    {"[20~", 67},
    {"[21~", 68},
    {"[23~", 133},
    {"[24~", 134},
    {"[[A", 59},
    {"[[B", 60},
    {"[[C", 61},
    {"[[D", 62},
    {"[[E", 63},
    // Shift-Tab.
    {"[Z", 15},
};

// A key held with Shift, Ctrl or Alt adds ";n" to its sequence (ESC [1;5A);
// the key reads as the plain one.
std::string without_modifier(const std::string& sequence) {
    std::size_t semicolon = sequence.find(';');
    if (semicolon == std::string::npos || sequence[0] != '[')
        return sequence;
    std::string plain = sequence.substr(0, semicolon) + sequence.back();
    if (plain.size() == 3 && plain[1] == '1' && plain[2] != '~')
        plain.erase(1, 1);
    return plain;
}

int scan_code_of(const std::string& sequence) {
    std::string plain = without_modifier(sequence);
    for (const EscapeKey& k : escape_keys)
        if (plain == k.sequence)
            return k.scan_code;
    return 0;
}

// Reads the rest of a sequence that began with Escape. Returns false, with
// the bytes read put back, when the sequence does not complete in time.
bool read_escape_sequence(std::string* sequence) {
    int b = next_byte(escape_wait_ms);
    if (b == no_byte)
        return false;
    sequence->push_back(static_cast<char>(b));
    if (b != '[' && b != 'O')
        return false;
    for (;;) {
        b = next_byte(escape_wait_ms);
        if (b == no_byte)
            return false;
        sequence->push_back(static_cast<char>(b));
        bool linux_function_key = *sequence == "[[";
        bool parameter = b >= 0x20 && b <= 0x3F;
        if (sequence->front() == 'O' || (!parameter && !linux_function_key))
            return b >= 0x40 && b <= 0x7E;
        if (sequence->size() > 16)
            return false;
    }
}

// Decodes one key from the input into pending_codes, waiting up to
// timeout_ms for its first byte. An escape sequence that no key sends
// gives no code.
void decode_key(int timeout_ms) {
    int b = next_byte(timeout_ms);
    if (b == no_byte)
        return;
    if (b != 27) {
        pending_codes.push_back(b);
        return;
    }
    std::string sequence;
    if (!read_escape_sequence(&sequence)) {
        // A lone Escape, or Escape typed before another key: each byte is
        // its own key again.
        pending_codes.push_back(27);
        for (auto it = sequence.rbegin(); it != sequence.rend(); ++it)
            unread.push_front(static_cast<unsigned char>(*it));
        return;
    }
    int scan = scan_code_of(sequence);
    if (scan == 0)
        return;
    pending_codes.push_back(0);
    pending_codes.push_back(scan);
}

bool input_waiting_now() {
    return !unread.empty() || (!input_ended && input_ready(0));
}

bool input_is_console() {
    static const bool console = isatty(STDIN_FILENO) == 1;
    return console;
}

// Lines: a line begun is ended before the next line starts.
void end_line_for_lines() {
    if (!at_line_start)
        console_write("\n", 1);
}

}  // namespace

void clear_screen() {
    pace_before_redraw();
    watch_size_changes();
    if (!output_is_screen()) {
        end_line_for_lines();
        settle_lines_screen();
        lines_screen.now.clear();
        lines_screen.written = false;
        return;
    }
    terminal_put("\033[H\033[2J");
    screen_kept.text.clear();
    screen_kept.ours = true;
    at_line_start = true;
}

void place_cursor(int column, int row) {
    if (!output_is_screen()) {
        end_line_for_lines();
        return;
    }
    int columns, rows;
    screen_size(&columns, &rows);
    if (column < 1 || row < 1 || column > columns || row > rows)
        return;
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\033[%d;%dH", row, column);
    terminal_put(sequence);
    at_line_start = column == 1;
}

int read_key() {
    while (pending_codes.empty()) {
        if (input_ended)
            return no_more_keys;
        decode_key(-1);
    }
    int code = pending_codes.front();
    pending_codes.pop_front();
    return code;
}

int key_waiting() {
    if (!pending_codes.empty())
        return 1;
    if (!input_is_console())
        return 0;
    while (pending_codes.empty() && !input_ended && input_waiting_now()) decode_key(0);
    // At the end of input a key "waits" so that the caller reads it, and
    // read_key then tells that the keys have ended.
    return !pending_codes.empty() || input_ended;
}

int keys_from_console() {
    return input_is_console() ? 1 : 0;
}

void note_break_key() {
    pending_codes.push_back(3);
}

void note_screen_shared() {
    screen_kept.ours = false;
    settle_lines_screen();
    lines_screen.before.clear();
}

bool wait_for_key(int milliseconds) {
    long long deadline = now_ms() + milliseconds;
    for (;;) {
        if (key_waiting())
            return true;
        int left = static_cast<int>(deadline - now_ms());
        if (left <= 0)
            return false;
        // Keys from a file are no keys typed ahead: only the time is waited.
        if (!input_is_console()) {
            flush_console_output();
            struct timespec pause {
                left / 1000, (left % 1000) * 1000000L
            };
            nanosleep(&pause, nullptr);
            return key_waiting();
        }
        if (!input_ready(left))
            return false;
    }
}

namespace {

// Lines that are due go out: at once to a terminal, held up to a few
// kilobytes for a file or a pipe.
void write_lines(const char* text, std::size_t length) {
    held_output.append(text, length);
    if (output_is_terminal() || held_output.size() >= 8192) {
        write_all(held_output.data(), held_output.size());
        held_output.clear();
    }
}

}  // namespace

void console_write(const char* text, std::size_t length) {
    if (length > 0)
        at_line_start = text[length - 1] == '\n' || text[length - 1] == '\r';
    if (!output_is_screen()) {
        LinesScreen& l = lines_screen;
        if (!l.written) {
            l.now.append(text, length);
            return;
        }
        l.before.append(text, length);
        write_lines(text, length);
        return;
    }
    keep_on_screen(text, length);
    if (held_output.empty()) {
        write_all(text, length);
        return;
    }
    held_output.append(text, length);
    flush_console_output();
}

void end_console_line() {
    if (!at_line_start)
        console_write("\n", 1);
}

void flush_console_output() {
    if (!output_is_screen())
        settle_lines_screen();
    if (held_output.empty())
        return;
    write_all(held_output.data(), held_output.size());
    held_output.clear();
}
