// A diskette as a plan fills it (see plan_model.h). The counts follow the
// FAT writer: a file takes its bytes rounded up to whole clusters and an
// entry in its folder; a folder takes a cluster, "." and ".." in it, and
// an entry in the folder that holds it; a full folder grows by a cluster
// of entries, the fixed root never. The writer links the last data cluster
// only from its neighbour, so a folder cannot grow by it when the new entry
// brings no cluster to trade places with; it would grow by it only when it
// is the one cluster free, and the room a full folder shows is then 0, so
// no file is ever meant for it there: the counts alone stay true.
#include "fill/plan_model.h"

#include <vector>

namespace {

constexpr std::int64_t entry_bytes = 32;  // a directory entry
constexpr int dot_entries = 2;            // "." and ".." of a folder

std::vector<std::string> folder_parts(const std::string& folder) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < folder.size()) {
        std::size_t end = folder.find('\\', at);
        if (end == std::string::npos)
            end = folder.size();
        if (end > at)
            parts.push_back(folder.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "\\" + name;
}

int entries_per_cluster(const PlanDiskette& d) {
    return static_cast<int>(d.cluster_bytes / entry_bytes);
}

std::int64_t clusters_of(const PlanDiskette& d, std::int64_t bytes) {
    return (bytes + d.cluster_bytes - 1) / d.cluster_bytes;
}

// The folders of the path that are there, and where the first missing one
// would go: how deep the path is made, and the deepest folder made.
struct PathMade {
    std::size_t depth = 0;
    std::string deepest;   // "" for the root
    bool blocked = false;  // a part of the path names a file
};

PathMade path_made(const PlanDiskette& d, const std::vector<std::string>& parts) {
    PathMade made;
    for (; made.depth < parts.size(); ++made.depth) {
        std::string path = joined(made.deepest, parts[made.depth]);
        if (d.folders.count(path) == 0) {
            made.blocked = d.names.count(path) != 0;
            break;
        }
        made.deepest = path;
    }
    return made;
}

int free_slots_of(const PlanDiskette& d, const std::string& folder) {
    return folder.empty() ? d.root_free_slots : d.folders.at(folder).free_slots;
}

// An entry taken in the folder, which grows by a cluster when it has none
// free (the root has no free entry left then: the callers ask first).
void take_entry(PlanDiskette* d, const std::string& folder) {
    if (folder.empty()) {
        --d->root_free_slots;
        return;
    }
    PlanFolder& f = d->folders.at(folder);
    if (f.free_slots == 0) {
        --d->free_clusters;
        f.free_slots += entries_per_cluster(*d);
    }
    --f.free_slots;
}

}  // namespace

PlanDiskette blank_plan_diskette(const BlankDiskette& blank) {
    PlanDiskette d;
    d.cluster_bytes = blank.cluster_bytes;
    d.free_clusters = blank.clusters;
    d.root_free_slots = blank.root_entries - (blank.label_takes_entry ? 1 : 0);
    return d;
}

std::int64_t plan_free_bytes(const PlanDiskette& d) {
    return d.root_free_slots > 0 ? d.free_clusters * d.cluster_bytes : 0;
}

std::int64_t plan_drive_free_bytes(const PlanDiskette& d) {
    return d.free_clusters * d.cluster_bytes;
}

std::int64_t plan_room_in_folder(const PlanDiskette& d, const std::string& folder) {
    std::vector<std::string> parts = folder_parts(folder);
    PathMade made = path_made(d, parts);
    if (made.blocked)
        return 0;
    std::int64_t taken = static_cast<std::int64_t>(parts.size() - made.depth);
    if (free_slots_of(d, made.deepest) == 0) {
        if (made.deepest.empty())
            return 0;
        ++taken;
    }
    return d.free_clusters > taken ? (d.free_clusters - taken) * d.cluster_bytes : 0;
}

PlanName plan_name(const PlanDiskette& d, const std::string& folder, const std::string& name,
                   std::int64_t* archive_bytes) {
    auto found = d.names.find(joined(folder, name));
    if (found == d.names.end())
        return d.folders.count(joined(folder, name)) ? PlanNameTaken : PlanNameFree;
    if (found->second < 0)
        return PlanNameTaken;
    *archive_bytes = found->second;
    return PlanOwnArchive;
}

void plan_store_new(PlanDiskette* d, const std::string& folder, const std::string& name,
                    std::int64_t bytes, bool archive) {
    std::vector<std::string> parts = folder_parts(folder);
    PathMade made = path_made(*d, parts);
    std::string path = made.deepest;
    for (std::size_t i = made.depth; i < parts.size(); ++i) {
        take_entry(d, path);
        path = joined(path, parts[i]);
        --d->free_clusters;
        d->folders[path] = PlanFolder{entries_per_cluster(*d) - dot_entries};
    }
    take_entry(d, path);
    d->free_clusters -= clusters_of(*d, bytes);
    d->names[joined(path, name)] = archive ? bytes : -1;
}

void plan_grow_archive(PlanDiskette* d, const std::string& folder, const std::string& name,
                       std::int64_t bytes) {
    std::int64_t& kept = d->names.at(joined(folder, name));
    d->free_clusters += clusters_of(*d, kept) - clusters_of(*d, bytes);
    kept = bytes;
}
