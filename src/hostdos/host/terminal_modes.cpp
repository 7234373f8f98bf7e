// The terminal's modes: the record of them as found, written before any
// handler that reads it can run, and the two changes made to them.
#include "hostdos/host/terminal_modes.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace {

termios saved_modes;
volatile sig_atomic_t have_saved = 0;
volatile sig_atomic_t taken = 0;

termios key_by_key_from(const termios& found) {
    termios t = found;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    t.c_lflag |= ISIG;
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    t.c_oflag |= OPOST | ONLCR;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

}  // namespace

bool save_terminal_modes() {
    have_saved = 0;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_modes) != 0)
        return false;
    have_saved = 1;
    return true;
}

bool take_key_by_key_modes(bool drain) {
    if (!have_saved || taken)
        return taken != 0;
    termios t = key_by_key_from(saved_modes);
    if (tcsetattr(STDIN_FILENO, drain ? TCSADRAIN : TCSANOW, &t) == 0)
        taken = 1;
    return taken != 0;
}

// tcsetattr is on POSIX's list of async-signal-safe functions.
void give_back_terminal_modes(bool drain) {
    if (!have_saved || !taken)
        return;
    tcsetattr(STDIN_FILENO, drain ? TCSADRAIN : TCSANOW, &saved_modes);
    taken = 0;
}

bool key_by_key_modes_on() {
    return taken != 0;
}
