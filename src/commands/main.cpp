// The bundled commands' program: acts as the command its file is named
// after (COMMAND.COM, XCOPY.EXE, CHKDSK.EXE, PKZIP.EXE, DOTHEWORK.EXE,
// ATTRIB.EXE, PIECE.EXE, any case), over the DOS world made from the environment and
// the current directory. A command that fails holds its message until a key
// is pressed.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "commands/commands.h"
#include "hostdos/host/temporary_files.h"
#include "hostdos/world/dos_world.h"

static std::string base_name(const char* path) {
    std::string text = path != nullptr ? path : "";
    std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Nothing: a write past a file-size limit (ulimit -f) then fails with EFBIG
// and is reported as a full disk, its partial copy removed, instead of the
// signal ending the command. Caught rather than ignored, so that a host
// program started from here has the signal's own action again.
static void on_file_size_limit(int) {}

static void catch_file_size_limit() {
    struct sigaction old {};
    sigaction(SIGXFSZ, nullptr, &old);
    if (old.sa_handler == SIG_IGN)
        return;  // ignored at start: the write fails with EFBIG already
    struct sigaction action {};
    action.sa_handler = on_file_size_limit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

int main(int argc, char** argv) {
    // A copy ended by a signal leaves no partial file behind.
    remove_temporary_paths_on_signals();
    catch_file_size_limit();
    int first = 1;
    CommandFunction command = find_bundled_command(base_name(argv[0]));
    if (command == nullptr && argc > 1) {
        command = find_bundled_command(argv[1]);
        first = 2;
    }
    if (command == nullptr) {
        std::fprintf(stderr,
                     "usage: COMMAND.COM | XCOPY.EXE | CHKDSK.EXE | PKZIP.EXE | DOTHEWORK.EXE |"
                     " ATTRIB.EXE | PIECE.EXE"
                     " (the program's name, or its first argument) [arguments]\n");
        return 1;
    }
    std::string tail;
    for (int i = first; i < argc; ++i) tail += std::string(" ") + argv[i];

    Session session;
    std::unique_ptr<DosWorld> world;
    std::string message;
    if (create_process_world(&world, &message) != 0) {
        report_failure(session, message);
        hold_failure(session);
        return 1;
    }
    session.world = world.get();
    int status = command(session, make_args(tail));
    hold_failure(session);
    std::fflush(stdout);
    return status;
}
