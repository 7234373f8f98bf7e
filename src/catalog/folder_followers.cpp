// The small files of each folder, by size, largest first (see
// folder_followers.h). The lists keep the file list's order, so of equal
// sizes the file found first comes first, as in the pick of the catalogue.
#include "catalog/folder_followers.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/catalog.h"
#include "state/program_state.h"

namespace {

struct FolderFiles {
    std::vector<CatalogEntry*> files;  // largest first
    std::size_t first_left = 0;        // the files before it are all Copied
};

struct Followers {
    bool made = false;
    std::int64_t limit = 0;  // the largest size listed
    std::unordered_map<std::string, FolderFiles> folders;
};

Followers& followers() {
    static Followers kept;
    return kept;
}

void make_lists(Followers* f, std::int64_t limit) {
    f->folders.clear();
    f->limit = limit;
    for (CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next)
        if (e->piece == nullptr && e->find_record.size <= limit)
            f->folders[e->dir_path].files.push_back(e);
    f->made = true;
}

}  // namespace

CatalogEntry* pick_folder_follower(const char* dir_path, std::int64_t free_bytes,
                                   std::int64_t cluster_bytes) {
    if (cluster_bytes <= 0)
        return nullptr;
    std::int64_t limit = follower_clusters * cluster_bytes;
    Followers& f = followers();
    if (!f.made || f.limit != limit)
        make_lists(&f, limit);
    auto found = f.folders.find(dir_path);
    if (found == f.folders.end())
        return nullptr;
    FolderFiles& folder = found->second;
    while (folder.first_left < folder.files.size() &&
           folder.files[folder.first_left]->status == Copied)
        ++folder.first_left;
    for (std::size_t i = folder.first_left; i < folder.files.size(); ++i) {
        CatalogEntry* e = folder.files[i];
        if (e->status == NotCopied && e->find_record.size < free_bytes)
            return e;
    }
    return nullptr;
}

CatalogEntry* pick_next_file(const char* last_folder, std::int64_t free_bytes) {
    if (program_state.keep_trees && last_folder != nullptr)
        if (CatalogEntry* follower =
                pick_folder_follower(last_folder, free_bytes, program_state.cluster_bytes))
            return follower;
    return pick_largest_fitting(free_bytes);
}

void release_folder_followers() {
    Followers& f = followers();
    f.folders.clear();
    f.made = false;
}
