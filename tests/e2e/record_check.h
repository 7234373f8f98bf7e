// The record beside a diskette image held against the diskette itself, read
// with the checking tools (mdir, mtype, unzip) rather than the program's own
// reader: every line's file, or member of its archive, is there with the
// recorded size and SHA-256; the record's serial is the boot sector's; and
// which files on the diskette have no line (none should, but for a file that
// a repair cut down). For the whole-run tests and the
// tests of the commands that store files.
#pragma once

#include <string>
#include <vector>

#include "hostdos/records/record_file.h"
#include "hostdos/records/record_text.h"

struct RecordCheck {
    DisketteRecord record;                // as read (empty when there is none)
    std::vector<std::string> problems;    // one line each, for a test's message
    std::vector<std::string> unrecorded;  // files on the diskette without a line
};

// The image's files in every folder, as a run with /T stores them.
RecordCheck check_record(const std::string& image, const std::string& record_path);
