// Raw key input through termios, always restored before returning, and the
// terminal's size through TIOCGWINSZ.
#include "commands/terminal_input.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "commands/messages.h"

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

int read_key() {
    std::fflush(stdout);
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        return read_byte();
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    int key = read_byte();
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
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
