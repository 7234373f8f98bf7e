// Copying one catalogued file to the destination: a plain copy, or under /Z
// an addition to the archive named after the file's base name, then a
// read-back of what was written; and the name the copy has there.
#pragma once

#include <cstdint>

struct CatalogEntry;

// 1 when the copy and the read-back commands both ended with errorlevel 0
// and the copy is then found on the destination; 0 otherwise. A copy that
// failed is not read back. When the command interpreter cannot be run at
// all, says so (once in a fill) and holds it until a key is pressed.
// diskette_serial names the diskette in the drive before the copy; when
// another one is in afterwards, it names the one that holds the copy.
int copy_entry(const char* destination, const CatalogEntry* entry);
// 1 when the entry goes into an archive (under /Z, a file not named .ZIP),
// 0 when it is copied as it is.
int copies_into_archive(const CatalogEntry* entry);
// Sets target_name, and split_name for an archive copy: the name under
// which the entry's copy lies on the destination.
void name_target(const char* destination, const CatalogEntry* entry);
// What the entry's copy would meet on the destination under its name:
// nothing; something that is not this run's own (a file or folder, or an
// archive this run did not make there for the same base name), which the
// copy must never replace or alter; or this run's archive of the entry's
// base name, whose size is stored in archive_bytes. Sets target_name.
enum TargetState { TargetFree, TargetTaken, OwnArchive };
TargetState target_state(const char* destination, const CatalogEntry* entry,
                         std::int64_t* archive_bytes);
// 1 when the entry's file is still as the scan found it: there, of the same
// size, readable. A file changed since would be copied as another file than
// the one catalogued, and could never be judged copied.
int source_unchanged(const CatalogEntry* entry);
// 1 when the entry's copy is on the destination: found by the directory
// search, a file, and for a plain copy of the entry's size. Sets
// target_name.
int copy_present(const char* destination, const CatalogEntry* entry);
