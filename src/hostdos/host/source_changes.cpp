// The state of a file as its reading starts, and the check, as it ends,
// that it is still the same (see source_changes.h).
#include "hostdos/host/source_changes.h"

namespace {

bool same_state(const SourceState& a, const SourceState& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

}  // namespace

SourceState source_state_from(const struct stat& info) {
    SourceState state;
    state.known = true;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.size = info.st_size;
    state.mtime = info.st_mtim;
    return state;
}

SourceState source_state_of(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 ? source_state_from(info) : SourceState();
}

bool source_changed_since(const SourceState& start, int fd, const std::string& path) {
    if (!same_state(start, source_state_of(fd)))
        return true;
    if (path.empty())
        return false;
    struct stat info;
    return stat(path.c_str(), &info) != 0 || !same_state(start, source_state_from(info));
}
