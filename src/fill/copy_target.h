// Where the copy of one catalogued file lies on the destination: the file's
// own name there, or under /Z the archive named after its base name, and
// under /T in the file's folder below the start folder; and what holds that
// name now.
#pragma once

#include <cstdint>

#include "state/program_state.h"

struct CatalogEntry;
struct FindRecord;

// Files, hidden and system ones, and folders: whatever holds a name.
constexpr int search_any_name = 0x37;

struct CopyTarget {
    char name[target_name_capacity];    // the folder, then the name or BASE.ZIP
    char folder[target_name_capacity];  // the destination, and under /T "SUB\DEEP\"
    char base[split_name_capacity];     // the part of the name before its dot
    int archive;  // 1 when the file goes into that archive, 0 when copied as it is
};

// The part of the name before its dot, or the whole name.
void split_base_name(const char* name, char (&base)[split_name_capacity]);
// The folder on the destination that a copy of the entry goes into, as the
// copy commands are given it: the destination alone (A:), and under /T with
// the entry's folder below the start folder and a backslash (A:SUB\DEEP\),
// which the commands make when it is not there yet.
void destination_folder(const char* destination, const CatalogEntry* entry,
                        char (&folder)[target_name_capacity]);
// Works out the target of the entry's copy on the destination. A file goes
// into an archive under /Z unless it is named .ZIP itself, or under /L its
// archive would not fit a blank diskette; a piece of a file in pieces is a
// file of its own, named as piece_copy.h says.
CopyTarget copy_target(const char* destination, const CatalogEntry* entry);
// 0 and whatever holds the target's name now (a file or a folder), or
// non-zero when nothing does.
int find_target(const CopyTarget& target, FindRecord* found);
// The size of whatever holds the target's name now; -1 when nothing does.
std::int64_t target_size_now(const CopyTarget& target);
// 1 when the entry's copy is there: a file under the target's name, and for
// a plain copy of the entry's size.
int copy_present(const CopyTarget& target, const CatalogEntry* entry);
