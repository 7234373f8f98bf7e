// Files catalogued in pieces (/L): a file that no blank diskette of the
// destination can take whole is cut, at the scan, into pieces as large as a
// blank diskette takes, the last holding the rest, and each piece is an
// entry of file_list of its own, picked and copied like a file. The file
// itself is kept beside its pieces, so that the menu, the walker and the
// summary count it as one file.
#pragma once

#include <cstdint>

#include "state/program_state.h"

struct CatalogEntry;
struct FindRecord;
struct PiecedFile;

// A piece is named after the file's base name and its number as the
// extension (REPORT.001), so a file is cut into at most this many.
constexpr int most_pieces = 999;

struct FilePiece {
    PiecedFile* file;
    CatalogEntry* entry;
    int number;                  // from 1
    char target[path_capacity];  // Copied: its name on the diskette, below the drive
};

struct PiecedFile {
    std::int64_t size;         // the whole file's
    std::int64_t piece_bytes;  // of every piece but the last
    int count;
    int left;      // pieces NotCopied (or PassedOver)
    int copied;    // pieces Copied
    int complete;  // 1 once every piece is catalogued; 0 when memory ran out first
    FilePiece* pieces;
    PiecedFile* next;
};

// Catalogues a found file as add_file_entry does; with /L, a file that a
// blank diskette cannot take whole goes in as pieces. 1, or 0 when no
// memory could be had (pieces already catalogued are then Skipped, and the
// file is left out).
int add_catalogued_file(char* path, const FindRecord* record);
// The bytes of every piece but the last of a file of this size in this
// folder: as large as a blank diskette takes, strictly below its free
// space, less what the file's folders take on it under /T. 0 when the file
// is not cut: without /L, before the destination's figures are known, when
// a blank diskette takes it whole, or when it would need more pieces than
// can be named.
std::int64_t piece_bytes_for(const char* dir_path, std::int64_t size);
// The size of the entry's source file: the whole file's for a piece.
std::int64_t source_size(const CatalogEntry* entry);
// The file in pieces the entry is a piece of, when it counts in the run:
// null for a whole file and for the pieces of a file left out.
const PiecedFile* counted_pieced_file(const CatalogEntry* entry);
// Keeps the file's counts and the count of files left true when the status
// of a piece changes; a piece that is no longer Copied forgets its target.
void piece_status_changed(CatalogEntry* entry, int old_status);
// Notes where the Copied piece lies on its diskette (the target's name
// below the drive).
void note_piece_target(CatalogEntry* entry, const char* name);
// Skips every piece of the file still left.
void skip_pieces_left(const PiecedFile* file);
// How many files in pieces have pieces left, and how many pieces that is.
int pieced_files_left(int* pieces);
// Gives back the files in pieces (their entries are file_list's).
void release_pieced_files();
