// Catalogue entries and their two lists: the folders found below the start
// folder (newest first) and the files found (largest first, ties in the
// order they were found), and the count of what is left to copy.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "state/program_state.h"

// PassedOver is NotCopied for everything but the fill loop's choice: a file
// whose copy failed, or whose name is taken on the diskette, waits so while
// that fill runs, and is NotCopied again when it ends. A folder entry whose
// folder could not be listed is Skipped: its files are not searched.
enum EntryStatus : int {
    NotCopied = 0,
    Copied = 1,
    Skipped = 2,
    PassedOver = 3,
};

struct FilePiece;

// A file catalogued in pieces (/L) has an entry for each piece: its
// find_record is the file's, but for its size, which is the piece's.
struct CatalogEntry {
    FindRecord find_record;        // the whole search result, as found
    char dir_path[path_capacity];  // where the folder or file lies
    int status;                    // an EntryStatus
    std::uint32_t serial;          // Copied: the serial of the diskette it went to
    FilePiece* piece;              // which piece of a file in pieces; null for a whole file
    CatalogEntry* next;
};

// Puts a folder entry at the head of dir_list; path is kept as given.
// 1, or 0 when no memory could be had (nothing is recorded).
int add_directory_entry(const char* path, const FindRecord* record);
// Normalises path in place, then files an entry into file_list by size.
// 1, or 0 when no memory could be had (path is then left as it was) or
// when the path does not fit dir_path.
int add_file_entry(char* path, const FindRecord* record);
// The same, giving the entry made; null when none was.
CatalogEntry* make_file_entry(char* path, const FindRecord* record);
// The number of files left to copy (NotCopied, or PassedOver in the fill
// under way), a file in pieces once while any piece of it is left; stores
// their total size in total (of a file in pieces, its pieces left).
// Answered by the size index.
int count_remaining(std::int64_t* total);
// Sets the status of a file entry. After the scan this is the only way a
// status changes, so that the count of what is left stays true.
void set_entry_status(CatalogEntry* entry, int status);
// The first NotCopied entry of file_list, in list order, whose size is
// strictly below free_bytes: the largest that fits, and of equal sizes the
// one added first. Null when none is. Answered by the size index.
CatalogEntry* pick_largest_fitting(std::int64_t free_bytes);
// Gives back every entry of both lists and the index (for tests and
// benchmarks, which start each case from an empty catalogue).
void release_catalog();
// The entry's folder, a backslash and its name, normalised, as the user is
// shown a file: a file of the start folder, whose folder ends in a
// backslash, shows one, not two.
using FullName = char[path_capacity + 1 + dos_name_length + 1];
const char* full_name(const CatalogEntry* entry, FullName& name);
