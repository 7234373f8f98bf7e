// One line of the record beside a diskette image: a file on the diskette (a
// member, for an archive) with its size, time, SHA-256 and where it came
// from on the host, and, for a piece of a file too large for one diskette,
// which piece of the whole it is. The record's format is in record_text.h,
// its changes in record_changes.h; the volumes take these lines when a file
// is stored.
#pragma once

#include <cstdint>
#include <string>

// A file on the diskette that is one piece of a larger file: the bytes of
// the whole from `offset` on, as many as the line's size. Every piece but
// the last holds as many bytes as the first. The whole's time is the line's
// time and its host path the line's host path. The whole's SHA-256 is taken
// by the command that stores the first piece, which reads the whole file
// for it; the others read only their own bytes, so their lines leave it
// empty, and the whole is checked by joining the pieces against the first's.
struct RecordedPiece {
    int number = 0;  // from 1; 0: the line is no piece, but a whole file
    int count = 0;   // of the whole's pieces
    std::int64_t offset = 0;
    std::int64_t whole_size = 0;
    std::string whole_sha256;  // 64 lower-case hex digits; empty when not taken
};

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
    RecordedPiece piece;  // piece.number 0 for a whole file
    int line = 0;         // the line it was read from; 0 for a new one
};
