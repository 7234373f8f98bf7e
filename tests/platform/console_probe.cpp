// A small program over the real console for the console tests: it does one
// thing on command (read keys and print their codes, draw on the screen or
// as lines, hand the terminal over as a command would) and prints what it
// saw.
//
//   console_probe [--cooked-first] MODE
//
// With --cooked-first it prints "cooked" and reads one line before taking
// the terminal, so that a test can read the terminal's modes as found.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/posix/console.h"
#include "platform/posix/terminal.h"

// The real program's end_process lives with the DOS services; the probe
// needs only its console half.
void end_process(int status) {
    flush_console_output();
    std::exit(status);
}

namespace {

void read_line_cooked() {
    char c;
    while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
    }
}

// Prints each key's code until q or the end of the keys, then "end".
int show_keys() {
    print_text("ready\n");
    for (;;) {
        int code = read_key();
        if (code == 'q' || code == no_more_keys)
            break;
        print_text("%d ", code);
    }
    print_text("end\n");
    return 0;
}

// Keys from a pipe: none waits, flushing drops none, pauses hold nothing,
// and every one is read in turn.
int piped_keys() {
    print_text("console=%d waiting=%d\n", keys_from_console(), key_waiting());
    flush_keys();
    pause_for_key();
    for (int code; (code = read_key()) != no_more_keys;) print_text("%d ", code);
    print_text("end %d\n", read_key());
    return 0;
}

// A fill's screen drawn three times, the second time as the first (the
// polling of a full diskette), then a menu, with a command between.
int draw_lines() {
    for (const char* free : {"1000", "1000", "400"}) {
        clear_screen();
        print_text("Checking free space on A:");
        place_cursor(1, 1);
        print_text("A:   reports %s bytes available", free);
        place_cursor(1, 2);
        print_text("NAME.TXT selected ");
        place_cursor(1, 3);
        print_text("%-10s\n", "xcopy");
    }
    flush_console_output();
    note_screen_shared();
    clear_screen();
    print_text("A:   reports 400 bytes available");
    clear_screen();
    print_text("menu\n");
    end_process(0);
}

// A screen drawn, then a key awaited twice: a resize meanwhile writes it
// again, unless a command has written on the screen since the clearing.
int redraw() {
    clear_screen();
    print_text("first line\n");
    place_cursor(5, 3);
    print_text("placed");
    print_text("\nready\n");
    read_key();
    print_text("shared\n");
    note_screen_shared();
    read_key();
    return 0;
}

// Shows that key_waiting leaves the key waiting, code by code.
int show_waiting() {
    print_text("idle=%d timeout=%d\n", key_waiting(), wait_for_key(20) ? 1 : 0);
    if (!wait_for_key(10000))
        return 1;
    while (key_waiting()) {
        print_text("w=%d ", key_waiting());
        print_text("k=%d ", read_key());
    }
    print_text("w=%d end\n", key_waiting());
    return 0;
}

int draw_screen() {
    print_text("junk\njunk\n");
    clear_screen();
    print_text("top");
    place_cursor(10, 5);
    print_text("X");
    place_cursor(81, 5);  // off the screen: the cursor stays
    print_text("Y");
    place_cursor(3, 26);
    print_text("Z");
    place_cursor(0, 1);
    print_text("!");
    place_cursor(1, 7);
    print_text("a\nb");
    place_cursor(80, 25);
    print_text("E");
    place_cursor(4, 10);
    print_text("done");
    read_key();
    return 0;
}

// The cursor placed past the 80th column before and after the test widens
// the terminal, between two keys.
int resize() {
    place_cursor(100, 2);
    print_text("narrow");
    print_text("\nready\n");
    read_key();
    place_cursor(100, 3);
    print_text("wide");
    print_text("\ndone\n");
    read_key();
    return 0;
}

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Hands the terminal back as around a command, until the file named by
// PROBE_RESUME exists, then reads the keys typed meanwhile.
int release_and_resume() {
    const char* resume = std::getenv("PROBE_RESUME");
    if (resume == nullptr)
        return 2;
    print_text("ready\n");
    flush_console_output();
    terminal_release();
    print_text("released\n");
    for (int i = 0; i < 1000 && !file_exists(resume); ++i) {
        struct timespec pause {
            0, 10 * 1000 * 1000
        };
        nanosleep(&pause, nullptr);
    }
    terminal_reacquire();
    print_text("resumed\n");
    return show_keys();
}

// Output redirected away from a terminal: no control sequences, plain
// "\n", and everything written out before a command and at the end.
int redirected() {
    print_text("one\n");
    clear_screen();
    place_cursor(5, 5);
    print_text("two\n");
    flush_console_output();
    const char command_output[] = "command\n";
    if (write(STDOUT_FILENO, command_output, sizeof command_output - 1) < 0)
        return 3;
    print_text("three\n");
    end_process(0);
}

int crash() {
    print_text("ready\n");
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > first && std::strcmp(argv[first], "--cooked-first") == 0) {
        print_text("cooked\n");
        read_line_cooked();
        ++first;
    }
    if (argc <= first)
        return 2;
    terminal_start();
    std::string mode = argv[first];
    if (mode == "keys")
        return show_keys();
    if (mode == "piped")
        return piped_keys();
    if (mode == "lines")
        return draw_lines();
    if (mode == "redraw")
        return redraw();
    if (mode == "waiting")
        return show_waiting();
    if (mode == "screen")
        return draw_screen();
    if (mode == "resize")
        return resize();
    if (mode == "release")
        return release_and_resume();
    if (mode == "redirected")
        return redirected();
    if (mode == "crash")
        return crash();
    return 2;
}
