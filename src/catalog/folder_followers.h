// Under /T a file's small neighbours follow it: once a file is copied into
// a folder on the diskette, the small files of the same folder are picked
// next, largest first, while they fit, and only then the largest file of
// the whole catalogue again. The folder is then on the diskette already, so
// they take no new folder's cluster nor a root entry, and a folder's small
// files (README, copyright) are not all left for the last diskettes, where
// each would open its folder once more.
#pragma once

#include <cstdint>

struct CatalogEntry;

// What counts as a small file: at most this many clusters of the
// destination.
constexpr std::int64_t follower_clusters = 64;

// The largest NotCopied file of the folder (dir_path as catalogued) of at
// most follower_clusters clusters of cluster_bytes and strictly below
// free_bytes; null when none is. A piece is never one. The folders' lists
// are made at the first question after the catalogue is filled.
CatalogEntry* pick_folder_follower(const char* dir_path, std::int64_t free_bytes,
                                   std::int64_t cluster_bytes);
// The file the fill picks next, and the plan with it: under /T, after a
// copy into a folder (last_folder, its dir_path; null before the first copy
// of a fill), that folder's largest small file below free_bytes; else, and
// when it has none, the largest file below free_bytes (pick_largest_fitting).
CatalogEntry* pick_next_file(const char* last_folder, std::int64_t free_bytes);
// Forgets the lists (release_catalog calls it).
void release_folder_followers();
