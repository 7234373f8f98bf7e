// Whether a file changed while it was read: its identity, size and
// modification time taken when its reading starts, held against those of
// the open file and of its path when the reading ends. A copy of a file that
// another program rewrote meanwhile would hold old and new bytes mixed, or
// old bytes counted as the new file; such a copy is refused instead.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>

// What the message of a copy refused for it says.
constexpr const char* file_changed_message = "File changed while being read";

struct SourceState {
    bool known = false;  // false when the file could not be stat'ed
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec mtime = {};
};

// The state of a file as its reading starts: from the stat its reading goes
// by (the size it reads), or from the open file fd.
SourceState source_state_from(const struct stat& info);
SourceState source_state_of(int fd);
// True when the open file fd is no longer as it was at start (its size or
// modification time differ), or path, when given, no longer names that same
// file as it was (it was removed, or another file was renamed over it).
bool source_changed_since(const SourceState& start, int fd, const std::string& path);
