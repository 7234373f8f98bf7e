// The plan of a run (see plan_fill.h). It takes the same choices as the
// fill loop, through the same catalogue: the pick of the size index, the
// target of copy_target, the archive's room of archive_room, a piece's name
// and its aliases; only what the drive would report, and which names are
// taken on it, comes from the planned diskette.
#include "fill/plan_fill.h"

#include <cstring>
#include <string>

#include "catalog/below_start.h"
#include "catalog/catalog.h"
#include "catalog/folder_followers.h"
#include "catalog/pieces.h"
#include "fill/archive_room.h"
#include "fill/blank_diskette.h"
#include "fill/copy_target.h"
#include "fill/diskette.h"
#include "fill/free_space.h"
#include "fill/piece_copy.h"
#include "fill/plan_model.h"
#include "state/program_state.h"

namespace {

// Where the copy lands on the diskette: the folder below the root ("" for
// the root) and the name, from the target's name after the destination.
struct PlannedPlace {
    std::string folder;
    std::string name;
    bool archive;
};

PlannedPlace place_of(const CopyTarget& target) {
    std::string path = target.name + std::strlen(program_state.dest);
    while (!path.empty() && path[0] == '\\') path.erase(0, 1);
    std::size_t last = path.rfind('\\');
    PlannedPlace place;
    place.archive = target.archive != 0;
    place.name = last == std::string::npos ? path : path.substr(last + 1);
    place.folder = last == std::string::npos ? std::string() : path.substr(0, last);
    return place;
}

// A piece lands in its file's folder (under /T) as BASE.NNN, or the first
// alias of it that nothing holds on the diskette; none when every alias is
// taken, which the fill then finds taken too.
bool piece_place(const PlanDiskette& diskette, const CatalogEntry* entry, PlannedPlace* place) {
    place->archive = false;
    place->folder = program_state.keep_trees ? folder_below_start(entry->dir_path) : "";
    char base[split_name_capacity];
    split_base_name(entry->find_record.name, base);
    auto taken = [&](const char* name) {
        std::int64_t archive_bytes = -1;
        return plan_name(diskette, place->folder, name, &archive_bytes) != PlanNameFree;
    };
    PieceName name;
    bool free = free_piece_name(base, entry->piece->number, taken, name);
    place->name = name;
    return free;
}

// The room the copy has where it goes: under /T its folder's, as the
// fill's room_where_it_goes asks the drive for it.
std::int64_t room_where_it_goes(const PlanDiskette& diskette, const PlannedPlace& place,
                                std::int64_t free_bytes) {
    return program_state.keep_trees ? plan_room_in_folder(diskette, place.folder) : free_bytes;
}

void pass_over(CatalogEntry* entry) {
    set_entry_status(entry, PassedOver);
    ++program_state.passed_over_count;
}

// Puts the entry on the diskette when its copy may go ahead there, as the
// fill's may_copy judges it: its name free, or under /Z this run's archive
// of its base name, and the whole archive within the free bytes. False
// when it is passed over.
bool place_entry(PlanDiskette* diskette, const CatalogEntry* entry, std::int64_t free_bytes) {
    PlannedPlace place;
    if (entry->piece == nullptr)
        place = place_of(copy_target(program_state.dest, entry));
    else if (!piece_place(*diskette, entry, &place))
        return false;
    std::int64_t room = room_where_it_goes(*diskette, place, free_bytes);
    std::int64_t archive_bytes = -1;
    switch (plan_name(*diskette, place.folder, place.name, &archive_bytes)) {
        case PlanNameFree:
            if (!place.archive) {
                if (entry->find_record.size >= room)
                    return false;
                plan_store_new(diskette, place.folder, place.name, entry->find_record.size, false);
                return true;
            }
            if (archive_room(entry, -1) > room)
                return false;
            plan_store_new(diskette, place.folder, place.name, archive_bytes_with(entry, -1), true);
            return true;
        case PlanOwnArchive:
            if (archive_room(entry, archive_bytes) > room)
                return false;
            plan_grow_archive(diskette, place.folder, place.name,
                              archive_bytes_with(entry, archive_bytes));
            return true;
        case PlanNameTaken:
            break;
    }
    return false;
}

// One blank diskette filled as the fill loop fills it, until no file left
// fits what it has.
std::vector<const CatalogEntry*> fill_planned_diskette(const BlankDiskette& blank) {
    std::vector<const CatalogEntry*> files;
    PlanDiskette diskette = blank_plan_diskette(blank);
    const char* last_folder = nullptr;  // as the fill loop keeps it
    for (;;) {
        std::int64_t free_bytes =
            program_state.keep_trees ? plan_drive_free_bytes(diskette) : plan_free_bytes(diskette);
        CatalogEntry* entry = free_bytes > 0 ? pick_next_file(last_folder, free_bytes) : nullptr;
        if (entry == nullptr)
            break;
        if (!place_entry(&diskette, entry, free_bytes)) {
            pass_over(entry);
            continue;
        }
        set_entry_status(entry, Copied);
        last_folder = entry->dir_path;
        files.push_back(entry);
    }
    take_back_passed_over();
    return files;
}

}  // namespace

Plan plan_diskettes(const BlankDiskette& blank) {
    note_blank_layout(blank);
    Plan plan;
    std::int64_t left_bytes = 0;
    for (;;) {
        int left = count_remaining(&left_bytes);
        if (left == 0 || left == count_larger_than_blank())
            break;
        std::vector<const CatalogEntry*> files = fill_planned_diskette(blank);
        if (files.empty())
            break;
        plan.diskettes.push_back(std::move(files));
    }
    return plan;
}
