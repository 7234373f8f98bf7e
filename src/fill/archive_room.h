// The room a copy under /Z takes on the diskette: the file's bytes and the
// archive's own around them, so that the fill chooses only what it can
// write whole.
#pragma once

#include <cstdint>

struct CatalogEntry;

// The bytes of an archive of the member alone, or of an archive of
// archive_bytes once the member is added (archive_bytes < 0: the archive is
// new): a local header and a central directory entry each with the
// member's name (its path below the start folder), the end record of a new
// archive, and the file's size (what is stored of a file that does not
// shrink, so an upper bound).
std::int64_t archive_bytes_with(const CatalogEntry* entry, std::int64_t archive_bytes);
// The same, rounded up to the destination's cluster: the room it takes.
std::int64_t archive_room(const CatalogEntry* entry, std::int64_t archive_bytes);
