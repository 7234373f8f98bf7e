// Raw key input through termios, always restored before returning, and the
// terminal's size through TIOCGWINSZ.
#include "commands/terminal_input.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "commands/messages.h"
#include "hostdos/temporary_files.h"

bool input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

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

// The modes to give back if a signal ends the process during a raw read.
termios modes_to_restore;
volatile sig_atomic_t raw_mode_on = 0;
const int fatal_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Takes over the handler for temporary files while a key is read, so it
// does that handler's work too.
void restore_and_die(int signal_number) {
    if (raw_mode_on)
        tcsetattr(STDIN_FILENO, TCSANOW, &modes_to_restore);
    remove_temporary_paths();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

int read_key() {
    std::fflush(stdout);
    if (tcgetattr(STDIN_FILENO, &modes_to_restore) != 0)
        return read_byte();
    termios raw = modes_to_restore;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    struct sigaction handler {}, previous[4];
    handler.sa_handler = restore_and_die;
    sigemptyset(&handler.sa_mask);
    for (int i = 0; i < 4; ++i)
        sigaction(fatal_signals[i], &handler, &previous[i]);
    raw_mode_on = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    int key = read_byte();
    tcsetattr(STDIN_FILENO, TCSANOW, &modes_to_restore);
    raw_mode_on = 0;
    for (int i = 0; i < 4; ++i)
        sigaction(fatal_signals[i], &previous[i], nullptr);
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
    read_key();
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool ask_yes_no(const char* question) {
    std::fputs(question, stdout);
    for (;;) {
        int key = read_key();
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
