// Where the copy of one catalogued file lies on the destination: the file's
// own name there, or under /Z the archive named after its base name; and
// what holds that name now.
#pragma once

#include <cstdint>

#include "state/program_state.h"

struct CatalogEntry;
struct FindRecord;

// Files, hidden and system ones, and folders: whatever holds a name.
constexpr int search_any_name = 0x37;

struct CopyTarget {
    char name[path_capacity];        // the destination, then the name or BASE.ZIP
    char base[split_name_capacity];  // the part of the name before its dot
    int archive;  // 1 when the file goes into that archive, 0 when copied as it is
};

// The part of the name before its dot, or the whole name.
void split_base_name(const char* name, char (&base)[split_name_capacity]);
// Works out the target of the entry's copy on the destination. A file goes
// into an archive under /Z unless it is named .ZIP itself, or under /L its
// archive would not fit a blank diskette; a piece of a file in pieces is a
// file of its own, named as piece_copy.h says.
CopyTarget copy_target(const char* destination, const CatalogEntry* entry);
// The folder on the destination that the entry's copy goes into, as a
// text the copy's name is joined to: the destination drive itself.
using DestinationFolder = char[path_capacity];
const char* destination_folder(const char* destination, const CatalogEntry* entry,
                               DestinationFolder& folder);
// 0 and whatever holds the target's name now (a file or a folder), or
// non-zero when nothing does.
int find_target(const CopyTarget& target, FindRecord* found);
// The size of whatever holds the target's name now; -1 when nothing does.
std::int64_t target_size_now(const CopyTarget& target);
// 1 when the entry's copy is there: a file under the target's name, and for
// a plain copy of the entry's size.
int copy_present(const CopyTarget& target, const CatalogEntry* entry);
