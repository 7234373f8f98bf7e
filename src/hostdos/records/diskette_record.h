// The record beside a diskette image: a plain-text file listing every file on
// the diskette with its size, time, SHA-256 and the host path it came from,
// so that the files can be found again and rebuilt into their tree. Here is
// the record as the program holds it; its text is in record_text.h, the file
// on disk in record_file.h, where records live in record_location.h, and the
// changes that storing and removing files make to it in record_changes.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostdos/records/recorded_file.h"

struct DisketteRecord {
    std::uint32_t serial = 0;
    // The stack of diskettes it belongs to (a changer's, stack_list.h) and
    // its number there, from 1; empty and 0 for a diskette of none, and in
    // records written before stacks were known.
    std::string stack;
    int stack_number = 0;
    std::vector<RecordedFile> files;  // in the record's order
};

// A line that could not be read, or (line 0) the record as a whole.
struct RecordProblem {
    int line = 0;
    std::string message;
};
