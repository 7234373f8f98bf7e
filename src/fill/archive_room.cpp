// What PKZIP writes for a member, in the ZIP format's own layout: the local
// header (30 bytes and the name), the central directory entry (46 bytes and
// the name) and, once for an archive, its end record (22 bytes); PKZIP adds
// no extra field and no comment. The member is named by its path below the
// folder the run started in (the folder PKZIP runs in), '/' between
// folders.
#include "fill/archive_room.h"

#include <cstring>

#include "catalog/below_start.h"
#include "catalog/catalog.h"
#include "state/program_state.h"

namespace {

constexpr std::int64_t zip_local_header_bytes = 30;
constexpr std::int64_t zip_central_entry_bytes = 46;
constexpr std::int64_t zip_end_record_bytes = 22;

// The length of the member's name: the entry's folder below the start
// folder, a slash, and the file's name; a file of the start folder goes in
// under its name alone. A folder outside the start folder is counted whole,
// which can only be longer.
std::int64_t member_name_length(const CatalogEntry* entry) {
    std::int64_t name = static_cast<std::int64_t>(std::strlen(entry->find_record.name));
    std::size_t below = std::strlen(folder_below_start(entry->dir_path));
    return below == 0 ? name : static_cast<std::int64_t>(below) + 1 + name;
}

}  // namespace

std::int64_t archive_bytes_with(const CatalogEntry* entry, std::int64_t archive_bytes) {
    std::int64_t name = member_name_length(entry);
    return (archive_bytes < 0 ? zip_end_record_bytes : archive_bytes) + zip_local_header_bytes +
           zip_central_entry_bytes + 2 * name + entry->find_record.size;
}

std::int64_t archive_room(const CatalogEntry* entry, std::int64_t archive_bytes) {
    std::int64_t bytes = archive_bytes_with(entry, archive_bytes);
    std::int64_t cluster = program_state.cluster_bytes > 0 ? program_state.cluster_bytes : 1;
    return (bytes + cluster - 1) / cluster * cluster;
}
