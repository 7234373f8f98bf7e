// The files a changer's stack already holds, as the records beside its
// images list them, read once and looked up by host path: so that a run
// that resumes the stack counts a file as copied when a diskette of the
// stack holds it as it is now (the same size and modification time, copied
// by a run started in the same folder), or the same piece of it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostdos/records/recorded_file.h"

// A file (or a piece of one) on a diskette of the stack: the diskette's
// number in the stack, its image's name and serial, and the record's line.
struct StackFileCopy {
    int number = 0;
    std::string image;  // "DISK003.IMG"
    std::uint32_t serial = 0;
    std::string start;  // the host folder the run that copied it started in
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    RecordedPiece piece;
};

struct StackFiles {
    // By the absolute host path the file came from, diskettes in number
    // order.
    std::unordered_map<std::string, std::vector<StackFileCopy>> by_host_path;
    int diskettes = 0;  // records read
};

// Reads the records of the stack in a changer's folder: each DISKnnn.TXT
// beside its image DISKnnn.IMG that names the image's serial (a record that
// names another is not the image's, as dfill-restore holds) and, when the
// folder's STACK.TXT names a stack, that stack or none. A record that
// cannot be read whole lends the lines it can. Records set aside, and
// lines of files whose origin is not known, count for nothing.
StackFiles load_stack_files(const std::string& folder);

// What is asked of a file: where it came from and the run's start folder,
// and its size and modification time now. For a piece, `piece` names it
// (its number, count, offset and whole_size) and piece_size its bytes.
struct StackFileQuery {
    std::string host_path;
    std::string start;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    const RecordedPiece* piece = nullptr;
    std::int64_t piece_size = 0;
};
// The first diskette of the stack that holds the file (or the piece) as
// asked; null when none does.
const StackFileCopy* find_stack_file(const StackFiles& files, const StackFileQuery& query);
