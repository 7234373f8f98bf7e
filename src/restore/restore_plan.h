// Where each recorded file goes below the target, and from which diskettes
// it can come. A file goes to its host path relative to its run's start
// folder; when the records name several start folders, below the folder
// they all lie in, so that runs from ~/photos and ~/docs come back as
// photos/ and docs/. A path that would leave the target (a "..", a file
// recorded from outside its start folder) is refused. A file recorded on
// several diskettes is restored once: its newest contents, from the first
// diskette that gives them intact. A file recorded with no host path (copied
// from another diskette) has no place in the tree and is refused, named by
// where it is. A file found on a diskette without a line of its own (a found
// line: its origin is unknown) comes back below unrecorded/IMAGE/ under its
// name on the diskette IMAGE, checked against the size and SHA-256 it was
// found with. A file recorded in pieces (a file too large for one diskette)
// is one file, whose contents are those of its whole: its pieces of one
// version (the whole's size, time and count of pieces alike) are joined,
// from whichever diskettes hold them, and checked against the digest the
// first piece's line gives; a whole copy of the same contents is tried
// first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "restore/restore_sources.h"

struct RecordedCopy {
    int diskette = 0;  // index into the diskettes
    const RecordedFile* file = nullptr;
};

struct RestoreItem {
    std::string path;                  // below the target, '/' between names
    std::vector<std::string> parts;    // the names of its folders, then its own
    std::string refused;               // why it is not restored; empty when it is
    std::vector<RecordedCopy> copies;  // of the contents to restore, diskette by diskette
    std::vector<RecordedCopy> pieces;  // of the same contents in pieces: by number, then diskette
    int piece_count = 0;               // of the pieces; 0 when it has none
    std::vector<RecordedCopy> older;   // of other contents, which are not restored
    std::int64_t size = 0;             // of the contents to restore
    std::string sha256;                // of the contents; empty when no first piece gives it
    std::int64_t mtime = 0;            // the latest that the copies record
    bool unplaced = false;             // below unrecorded/: its place in the tree is not known
    std::string note;                  // said of it once it is restored
};

struct RestorePlan {
    std::string base;  // the host folder that the target stands for
    std::vector<RestoreItem> items;
};

RestorePlan plan_restore(const std::vector<Diskette>& diskettes);
