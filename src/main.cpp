// The dfill program: the system linked with the POSIX platform. The DOS
// world is set up first, so that a start folder with no DOS form is
// reported before the screen is touched; then the terminal is taken and the
// system runs until it ends the process.
#include <unistd.h>

#include <string>

#include "control/entry.h"
#include "control/exit_status.h"
#include "platform/dos.h"
#include "platform/posix/dos_services.h"
#include "platform/posix/terminal.h"

namespace {

void write_message(const std::string& message) {
    std::string line = message + "\n";
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = write(STDOUT_FILENO, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string message;
    if (dos_services_start(&message) != 0) {
        // The start folder or a drive setting cannot be used: refused, as a
        // command line is.
        write_message(message);
        return ExitRefused;
    }
    terminal_start();
    end_process(dfill_main(argc, argv));
}
