// The fill loop. Every pass starts afresh from the catalogue and from a new
// reading of the free space, so the choice is always made against what the
// destination reports after the previous copy. A file whose copy failed,
// whose copy would replace something on the diskette, whose archive would
// not fit whole, or (under /T) whose folder has less room than the drive is
// passed over for the rest of the fill, so that no failure repeats without
// end and nothing on a diskette is ever replaced. Under /T the small files
// of the folder a file was just copied into are picked first
// (folder_followers.h). The room of a folder only
// shrinks as the fill goes on, so a file passed over for it stays so.
#include "fill/fill_loop.h"

#include <cstring>

#include "catalog/catalog.h"
#include "catalog/folder_followers.h"
#include "catalog/pieces.h"
#include "fill/archive_room.h"
#include "fill/blank_diskette.h"
#include "fill/copy_entry.h"
#include "fill/copy_target.h"
#include "fill/diskette.h"
#include "fill/free_space.h"
#include "fill/message_hold.h"
#include "fill/run_diskettes.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

namespace {

// What the bundled commands are told not to hold for a key while the fill
// runs them: a failure for want of room, which the fill passes over and goes
// on from; under /A no failure, since no one is there to press a key.
constexpr const char* no_hold_variable = "DFILL_NO_HOLD";

void pass_over(CatalogEntry* entry) {
    set_entry_status(entry, PassedOver);
    ++program_state.passed_over_count;
}

// The room the copy has where it goes. Under /T it lands in its folder,
// which has less than the drive when the root is full or folders are still
// to be made; without /T it lands where the drive's figure was read.
std::int64_t room_where_it_goes(const CopyTarget& target, std::int64_t free_bytes) {
    return program_state.keep_trees ? query_folder_room(target.folder) : free_bytes;
}

// Whether the copy may go ahead: the file is still the one catalogued, its
// copy would take nothing's place, and it fits the room where it goes, under
// /Z with the whole archive it goes into; one added to is written whole
// beside the old one before that is given up, as a diskette's files are
// replaced.
bool may_copy(const CatalogEntry* entry, const CopyTarget& target, std::int64_t free_bytes) {
    if (!source_unchanged(entry))
        return false;
    std::int64_t archive_bytes = -1;
    switch (target_state(target, &archive_bytes)) {
        case TargetFree:
        case OwnArchive:
            break;
        case TargetTaken:
            return false;
    }
    std::int64_t room = room_where_it_goes(target, free_bytes);
    if (target.archive)
        return archive_room(entry, archive_bytes) <= room;
    return entry->find_record.size < room;
}

// The file picked whose copy may go ahead, and its target.
CatalogEntry* choose_file(const char* last_folder, std::int64_t free_bytes, CopyTarget* target) {
    for (;;) {
        CatalogEntry* entry = pick_next_file(last_folder, free_bytes);
        if (entry == nullptr)
            return nullptr;
        *target = copy_target(program_state.dest, entry);
        if (may_copy(entry, *target, free_bytes))
            return entry;
        pass_over(entry);
    }
}

// A drive that cannot be read is no full diskette: why is shown and held
// until a key is pressed, so that the fill is not taken for done. 1 when
// that was so.
int hold_drive_failure() {
    char failure[drive_failure_capacity];
    if (!free_space_failure(program_state.dest, failure))
        return 0;
    place_cursor(1, 2);
    print_text("%s", failure);
    hold_message();
    return 1;
}

void mark_copied(CatalogEntry* entry, const CopyTarget& target) {
    entry->serial = program_state.diskette_serial;
    set_entry_status(entry, Copied);
    note_copied_to_diskette(entry);
    if (target.archive)
        note_archive_made(entry, target);
    if (entry->piece != nullptr)
        note_piece_target(entry, target.name + std::strlen(program_state.dest));
}

// Whether to wait, reading the free space again, when nothing more fits:
// only for a user at the console, who may put in another diskette or press
// a key. Keys from a file answer the menu, and /A has the next diskette put
// in by itself.
bool waits_when_full() {
    return !program_state.unattended && keys_from_console();
}

// The files larger than a blank diskette, counted once for each blank
// diskette size the drive reports (the fill changes no status of theirs).
struct TooLarge {
    std::int64_t for_blank = -1;
    int count = 0;
    int now() {
        if (for_blank != program_state.blank_bytes) {
            for_blank = program_state.blank_bytes;
            count = count_larger_than_blank();
        }
        return count;
    }
};

FillEnd fill_until_done() {
    TooLarge too_large;
    const char* last_folder = nullptr;  // of the last file copied, whose small files follow it
    for (;;) {
        int left = count_remaining(&program_state.remaining_bytes);
        if (left == 0)
            return NothingLeft;
        std::int64_t free_bytes = query_free_space(program_state.dest);
        if (key_waiting())
            return StoppedByKey;
        if (free_bytes == 0)
            return hold_drive_failure() ? DriveUnreadable : NothingMoreFits;
        if (left == too_large.now())
            return OnlyTooLarge;
        note_diskette_in_drive();
        CopyTarget target;
        CatalogEntry* entry = choose_file(last_folder, free_bytes, &target);
        if (entry == nullptr) {
            if (!waits_when_full())
                return NothingMoreFits;
            place_cursor(1, 2);
            print_text("Nothing more fits on %s (%ld bytes free); press a key for the menu\n",
                       program_state.dest, free_bytes);
            continue;
        }
        place_cursor(1, 2);
        print_text("%-14s (%10ld) selected ", entry->find_record.name, entry->find_record.size);
        if (copy_entry(program_state.dest, entry)) {
            mark_copied(entry, target);
            last_folder = entry->dir_path;
        } else {
            pass_over(entry);
        }
    }
}

}  // namespace

FillEnd fill_diskette() {
    program_state.interpreter_failure_shown = 0;
    set_environment_variable(no_hold_variable, program_state.unattended ? "ALL" : "ROOM");
    FillEnd end = fill_until_done();
    take_back_passed_over();
    if (!program_state.unattended)
        set_environment_variable(no_hold_variable, "");
    return end;
}
