// Copying one catalogued file to the destination: a plain copy, or under /Z
// an addition to the archive named after the file's base name, under /T in
// the file's folder below the start folder, then a read-back of what was
// written; and the checks made before a copy.
#pragma once

#include <cstdint>

struct CatalogEntry;
struct CopyTarget;

// 1 when the copy and the read-back commands both ended with errorlevel 0
// and the copy is then found on the destination; 0 otherwise. A copy that
// failed is not read back. When the command interpreter cannot be run at
// all, says so (once in a fill) and holds it until a key is pressed (not
// under /A).
// Leaves the copy's target in target_name, and for an archive copy its base
// name in split_name. diskette_serial names the diskette in the drive before
// the copy; when another one is in afterwards, it names the one that holds
// the copy.
int copy_entry(const char* destination, const CatalogEntry* entry);
// What a copy would meet on the destination under the target's name:
// nothing; something that is not this run's own (a file or folder, or an
// archive this run did not make there for the same base name), which the
// copy must never replace or alter; or this run's archive of the target's
// base name, whose size is stored in archive_bytes.
enum TargetState { TargetFree, TargetTaken, OwnArchive };
TargetState target_state(const CopyTarget& target, std::int64_t* archive_bytes);
// 1 when the entry's file is still as the scan found it: there, of the same
// size, readable. A file changed since would be copied as another file than
// the one catalogued, and could never be judged copied.
int source_unchanged(const CatalogEntry* entry);
