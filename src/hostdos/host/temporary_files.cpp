// The table of temporary host paths and the signal handler that removes
// them. The table is fixed static storage: the handler only reads slots that
// are fully written, and calls nothing but unlink, rmdir, sigaction and raise.
// It is constant-initialised (all zero, in .bss), so a process start touches
// none of its pages: only the slots a process uses are ever written. Then
// the temporary files made, kept and removed through that table.
#include "hostdos/host/temporary_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum SlotState : int { slot_free, slot_writing, slot_file, slot_folder };

constexpr int slot_count = 256;

struct Slot {
    std::atomic<int> state{slot_free};
    char path[PATH_MAX] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states");
static_assert(slot_free == 0, "a zeroed table is a free one");

Slot slots[slot_count];

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void remove_and_end(int signal_number) {
    remove_temporary_paths();
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(signal_number, &by_default, nullptr);
    // Delivered once this handler returns and the signal is unblocked.
    raise(signal_number);
}

}  // namespace

bool register_temporary_path(const std::string& path, bool folder) {
    if (path.empty() || path.size() >= PATH_MAX)
        return false;
    for (Slot& slot : slots) {
        int expected = slot_free;
        if (!slot.state.compare_exchange_strong(expected, slot_writing))
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(folder ? slot_folder : slot_file);
        return true;
    }
    return false;
}

void unregister_temporary_path(const std::string& path) {
    for (Slot& slot : slots) {
        int state = slot.state.load();
        if ((state == slot_file || state == slot_folder) && path == slot.path) {
            slot.state.store(slot_free);
            return;
        }
    }
}

void remove_temporary_paths() {
    for (Slot& slot : slots) {
        if (slot.state.load() == slot_file)
            unlink(slot.path);
    }
    for (Slot& slot : slots) {
        if (slot.state.load() == slot_folder)
            rmdir(slot.path);
    }
}

std::string temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int make_temporary_file(const std::string& pattern, std::string* path) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return -1;
    path->assign(name.data());
    register_temporary_path(*path);
    return fd;
}

void remove_temporary_file(const std::string& path) {
    unlink(path.c_str());
    unregister_temporary_path(path);
}

TemporaryFile::~TemporaryFile() {
    if (!path.empty())
        remove_temporary_file(path);
}

std::string TemporaryFile::release() {
    std::string taken = path;
    path.clear();
    return taken;
}

void remove_temporary_paths_on_signals() {
    struct sigaction handler {};
    handler.sa_handler = remove_and_end;
    sigfillset(&handler.sa_mask);
    for (int signal_number : ending_signals) {
        struct sigaction old {};
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &handler, nullptr);
    }
}
