// Key input one byte at a time, the terminal's modes (hostdos/terminal_modes.h)
// always given back before returning, and the terminal's size through
// TIOCGWINSZ.
#include "commands/terminal_input.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <initializer_list>

#include "commands/messages.h"
#include "hostdos/host/temporary_files.h"
#include "hostdos/host/terminal_modes.h"

bool input_is_terminal() {
    return isatty(STDIN_FILENO) == 1;
}

static int read_byte() {
    unsigned char byte = 0;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1)
            return byte;
        if (n < 0 && errno == EINTR)
            continue;
        return -1;
    }
}

namespace {

const int fatal_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Takes over the handler for temporary files while a key is read, so it
// does that handler's work too.
void restore_and_die(int signal_number) {
    give_back_terminal_modes(false);
    remove_temporary_paths();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

int read_raw_byte() {
    std::fflush(stdout);
    if (!save_terminal_modes())
        return read_byte();
    struct sigaction handler {
    }, previous[4];
    handler.sa_handler = restore_and_die;
    sigemptyset(&handler.sa_mask);
    for (int i = 0; i < 4; ++i) sigaction(fatal_signals[i], &handler, &previous[i]);
    take_key_by_key_modes(false);
    int key = read_byte();
    give_back_terminal_modes(false);
    for (int i = 0; i < 4; ++i) sigaction(fatal_signals[i], &previous[i], nullptr);
    return key;
}

int terminal_rows() {
    winsize size{};
    for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
        if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 1)
            return size.ws_row;
    }
    return 25;
}

void press_any_key() {
    std::fputs(msg::press_any_key, stdout);
    read_raw_byte();
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool ask_yes_no(const char* question) {
    std::fputs(question, stdout);
    for (;;) {
        int key = read_raw_byte();
        if (key < 0) {
            std::fputc('\n', stdout);
            return false;
        }
        if (key == 'y' || key == 'Y' || key == 'n' || key == 'N') {
            std::fputc(key & ~0x20, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            return key == 'y' || key == 'Y';
        }
    }
}

void clear_terminal_screen() {
    if (isatty(STDOUT_FILENO) == 1) {
        std::fputs("\x1b[H\x1b[2J", stdout);
        std::fflush(stdout);
    }
}
