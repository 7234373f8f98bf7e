// The target of a copy, worked out from the destination and the entry alone,
// and looked for with the system's own directory search. The capacities are
// those of the longest destination and folder, so nothing here is cut.
#include "fill/copy_target.h"

#include <cstring>

#include "catalog/below_start.h"
#include "catalog/catalog.h"
#include "fill/archive_room.h"
#include "fill/piece_copy.h"
#include "platform/console.h"
#include "platform/dos.h"

void split_base_name(const char* name, char (&base)[split_name_capacity]) {
    std::size_t length = std::strcspn(name, ".");
    if (length >= split_name_capacity)
        length = split_name_capacity - 1;
    std::memcpy(base, name, length);
    base[length] = '\0';
}

namespace {

// Under /L no file is left for want of a diskette: one whose archive no
// blank diskette takes, though the file itself fits one, is stored as a
// plain file, as a piece is.
bool archive_fits_blank(const CatalogEntry* entry) {
    return !program_state.in_pieces || program_state.blank_bytes <= 0 ||
           archive_room(entry, -1) <= program_state.blank_bytes;
}

}  // namespace

void destination_folder(const char* destination, const CatalogEntry* entry,
                        char (&folder)[target_name_capacity]) {
    const char* below = program_state.keep_trees ? folder_below_start(entry->dir_path) : "";
    format_text(folder, *below == '\0' ? "%s%s" : "%s%s\\", destination, below);
}

CopyTarget copy_target(const char* destination, const CatalogEntry* entry) {
    if (entry->piece != nullptr)
        return piece_target(destination, entry);
    const char* name = entry->find_record.name;
    CopyTarget target{};
    target.archive = program_state.use_pkzip && std::strstr(name, ".ZIP") == nullptr &&
                     archive_fits_blank(entry);
    split_base_name(name, target.base);
    destination_folder(destination, entry, target.folder);
    if (target.archive)
        format_text(target.name, "%s%s.ZIP", target.folder, target.base);
    else
        format_text(target.name, "%s%s", target.folder, name);
    return target;
}

int find_target(const CopyTarget& target, FindRecord* found) {
    return find_first(target.name, search_any_name, found);
}

std::int64_t target_size_now(const CopyTarget& target) {
    FindRecord found;
    if (find_target(target, &found) != 0)
        return -1;
    return found.size;
}

int copy_present(const CopyTarget& target, const CatalogEntry* entry) {
    FindRecord found;
    if (find_target(target, &found) != 0 || (found.attribute & attr_directory))
        return 0;
    return target.archive || found.size == entry->find_record.size;
}
