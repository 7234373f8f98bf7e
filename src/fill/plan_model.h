// One diskette as a plan fills it, counted as the drive and the FAT writer
// count a real one: its free clusters, the free entries of its root (a
// volume label takes one), each folder made on it with its free entries,
// and the names taken on it, plain files and this run's archives with
// their bytes. What the fill reads of a real diskette, the free space and
// the room in a folder, is read here from the record instead.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/dos.h"

// A folder made on the diskette: its free entries; it grows by a cluster
// when they are taken.
struct PlanFolder {
    int free_slots;
};

struct PlanDiskette {
    std::int64_t cluster_bytes;
    std::int64_t free_clusters;
    int root_free_slots;
    // By their paths below the root, "SUB" and "SUB\DEEP", upper case.
    std::map<std::string, PlanFolder> folders;
    // The names taken, by their paths from the root ("R.TXT", "SUB\R.TXT"):
    // the bytes of this run's archive of that name, or -1 for any other
    // file.
    std::map<std::string, std::int64_t> names;
};

// A blank diskette of that layout.
PlanDiskette blank_plan_diskette(const BlankDiskette& blank);
// The free bytes the drive reports for the diskette (get_disk_free_space):
// its free clusters, or 0 once its root has no free entry, since no new
// file can be stored there.
std::int64_t plan_free_bytes(const PlanDiskette& diskette);
// The drive's free clusters whatever its root holds, as the fill reads
// them under /T, where a copy may go into a folder while the root is full.
std::int64_t plan_drive_free_bytes(const PlanDiskette& diskette);
// The bytes a new file in the folder ("" for the root, "SUB\DEEP") could
// have, as get_folder_free_space gives them: 0 when the root has no free
// entry for it; less a cluster for each folder of the path not made yet,
// whose first takes an entry of the folder that holds it, and less a
// cluster when the folder that takes the new entry must grow.
std::int64_t plan_room_in_folder(const PlanDiskette& diskette, const std::string& folder);
// What holds the name in the folder ("" for the root) now, as
// target_state tells it of a real diskette; archive_bytes gets the bytes
// of this run's archive.
enum PlanName { PlanNameFree, PlanNameTaken, PlanOwnArchive };
PlanName plan_name(const PlanDiskette& diskette, const std::string& folder, const std::string& name,
                   std::int64_t* archive_bytes);
// A new file of `bytes` bytes named `name` in the folder, the folders of
// its path that are not there made first (a cluster each, and an entry in
// the folder that holds each); `archive` when it is an archive this run
// made, to be added to later.
void plan_store_new(PlanDiskette* diskette, const std::string& folder, const std::string& name,
                    std::int64_t bytes, bool archive);
// This run's archive of that name, holding `bytes` bytes now: written whole
// beside the old one, whose clusters are then given back.
void plan_grow_archive(PlanDiskette* diskette, const std::string& folder, const std::string& name,
                       std::int64_t bytes);
