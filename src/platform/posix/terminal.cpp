// The terminal's modes: saved once when the program starts, changed to the
// console's mode in one function and given back in one, at exit, on a fatal
// signal, on a stop (Ctrl-Z) and around every command the program runs.
// Modes change with TCSANOW or TCSADRAIN, never TCSAFLUSH, so that keys
// typed meanwhile stay waiting.
#include "platform/posix/terminal.h"

#include <csignal>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace {

// Written once by terminal_start before any handler is installed, so the
// signal handlers read a complete record.
termios saved_modes;
volatile sig_atomic_t have_terminal = 0;
volatile sig_atomic_t console_mode_on = 0;

const int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT,
                             SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGXCPU, SIGXFSZ};

// Keys one byte at a time without echo and without line editing; Ctrl-C
// keeps its default effect (ISIG stays on). Enter reads as 13, as on DOS.
// "\n" on output always becomes CR LF.
termios console_modes_from(const termios& found) {
    termios t = found;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    t.c_lflag |= ISIG;
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    t.c_oflag |= OPOST | ONLCR;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

// Async-signal-safe: tcsetattr is on POSIX's list.
void give_back_modes(int when) {
    if (!have_terminal || !console_mode_on) return;
    tcsetattr(STDIN_FILENO, when, &saved_modes);
    console_mode_on = 0;
}

void take_console_modes() {
    if (!have_terminal || console_mode_on) return;
    termios t = console_modes_from(saved_modes);
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &t) == 0) console_mode_on = 1;
}

// A fatal signal: give the terminal back, then let the signal do what it
// would have done (the handler was installed with SA_RESETHAND).
void on_fatal_signal(int signal_number) {
    give_back_modes(TCSANOW);
    raise(signal_number);
}

// Ctrl-Z: give the terminal back while stopped, take it again on SIGCONT.
void on_stop(int signal_number) {
    bool was_on = console_mode_on;
    give_back_modes(TCSANOW);
    signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    // Resumed here after SIGCONT.
    struct sigaction again {};
    again.sa_handler = on_stop;
    sigemptyset(&again.sa_mask);
    sigaction(signal_number, &again, nullptr);
    if (was_on) {
        termios t = console_modes_from(saved_modes);
        if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) console_mode_on = 1;
    }
}

void install_handlers() {
    for (int s : fatal_signals) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        // A signal the program was started with ignored stays ignored.
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction a {};
        a.sa_handler = on_fatal_signal;
        a.sa_flags = SA_RESETHAND;
        sigemptyset(&a.sa_mask);
        sigaction(s, &a, nullptr);
    }
    struct sigaction old {};
    sigaction(SIGTSTP, nullptr, &old);
    if (old.sa_handler != SIG_IGN) {
        struct sigaction a {};
        a.sa_handler = on_stop;
        sigemptyset(&a.sa_mask);
        sigaction(SIGTSTP, &a, nullptr);
    }
}

void at_exit() {
    flush_console_output();
    give_back_modes(TCSADRAIN);
}

}  // namespace

void terminal_start() {
    static bool started = false;
    if (started) return;
    started = true;
    std::atexit(at_exit);
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_modes) != 0) return;
    have_terminal = 1;
    install_handlers();
    take_console_modes();
}

void terminal_release() { give_back_modes(TCSADRAIN); }

void terminal_reacquire() { take_console_modes(); }
