// One line of the record beside a diskette image: a file on the diskette (a
// member, for an archive) with its size, time, SHA-256 and where it came
// from on the host. The record's format is in record_text.h, its changes in
// record_changes.h; the volumes take these lines when a file is stored.
#pragma once

#include <cstdint>
#include <string>

struct RecordedFile {
    std::string name;        // on the diskette, folders by '/': "R.TXT", "SUB/R.TXT"
    std::string member;      // inside the archive `name`; empty for a plain file
    std::int64_t size = 0;   // bytes
    std::int64_t mtime = 0;  // seconds since the epoch
    std::string sha256;      // 64 lower-case hex digits
    std::string start;       // absolute host folder the run started in
    std::string host_path;   // absolute host path the file came from; empty when it came
                             // from no host file (another diskette)
    // Found on the diskette with no line of its own: where it came from is
    // not known, and `start` and `host_path` are empty.
    bool origin_unknown = false;
    int line = 0;  // the line it was read from; 0 for a new one
};
