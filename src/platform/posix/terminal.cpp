// The console's hold on the terminal: its modes (hostdos/terminal_modes.h)
// saved once when the program starts, key by key while it runs, and given
// back at exit, on a fatal signal, on a stop (Ctrl-Z) and around every
// command the program runs.
#include "platform/posix/terminal.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "hostdos/host/terminal_modes.h"
#include "platform/posix/console.h"

namespace {

const int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT,
                             SIGBUS, SIGFPE,  SIGILL, SIGTRAP, SIGXCPU, SIGXFSZ};

// A fatal signal: give the terminal back, then let the signal do what it
// would have done (the handler was installed with SA_RESETHAND).
void on_fatal_signal(int signal_number) {
    give_back_terminal_modes(false);
    raise(signal_number);
}

// Ctrl-Z: give the terminal back while stopped, take it again on SIGCONT.
void on_stop(int signal_number) {
    bool was_on = key_by_key_modes_on();
    give_back_terminal_modes(false);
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
    if (was_on)
        take_key_by_key_modes(false);
}

void install_handlers() {
    for (int s : fatal_signals) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        // A signal the program was started with ignored stays ignored.
        if (old.sa_handler == SIG_IGN)
            continue;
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
    give_back_terminal_modes(true);
}

}  // namespace

void terminal_start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    std::atexit(at_exit);
    if (!save_terminal_modes())
        return;
    install_handlers();
    take_key_by_key_modes(true);
}

void terminal_release() {
    give_back_terminal_modes(true);
}

void terminal_reacquire() {
    take_key_by_key_modes(true);
}
