// The room a new file has where it is to go (see fat_room.h).
#include "hostdos/fat/fat_room.h"

#include <vector>

#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_error.h"
#include "hostdos/names/dos_names.h"

namespace {

const FatDirEntry* entry_named(const FatDirectory& dir, const std::string& name) {
    for (const FatDirEntry& e : dir.entries)
        if (!(e.attribute & dos_attr_volume_label) && fat_same_name(e.name, name))
            return &e;
    return nullptr;
}

// What a new entry in the folder takes first: nothing while it has a free
// slot, a cluster when it must grow; false when it can do neither.
bool slot_cost(const FatDirectory& dir, std::uint64_t* clusters) {
    if (dir.free_slots > 0)
        return true;
    if (!dir.can_grow)
        return false;
    ++*clusters;
    return true;
}

}  // namespace

int fat_room_for_new_file(const FatImage& image, const std::string& dir, std::uint32_t* clusters,
                          std::string* message) {
    *clusters = 0;
    std::vector<std::string> parts = fat_split_path(dir);
    FatDirectory folder;
    std::string path = "\\";
    int rc = fat_read_directory(image, path, &folder, message);
    if (rc != dos_ok)
        return rc;
    std::uint64_t taken = 0;
    std::size_t depth = 0;
    for (; depth < parts.size(); ++depth) {
        const FatDirEntry* sub = entry_named(folder, parts[depth]);
        if (!sub)
            break;
        if (!(sub->attribute & dos_attr_directory) || parts[depth] == "." || parts[depth] == "..")
            return dos_ok;
        path += (depth == 0 ? "" : "\\") + parts[depth];
        rc = fat_read_directory(image, path, &folder, message);
        if (rc != dos_ok)
            return rc;
    }
    // The folders still to be made, each in a cluster of its own, where the
    // file then has a slot.
    for (std::size_t missing = depth; missing < parts.size(); ++missing) {
        if (!is_valid_short_name(parts[missing]))
            return dos_ok;
        ++taken;
    }
    if (!slot_cost(folder, &taken))
        return dos_ok;
    std::uint32_t free_clusters = fat_free_clusters(image);
    *clusters = free_clusters > taken ? static_cast<std::uint32_t>(free_clusters - taken) : 0;
    return dos_ok;
}
