// The fill loop. Every pass starts afresh from the catalogue and from a new
// reading of the free space, so the choice is always made against what the
// destination reports after the previous copy. A file whose copy failed, or
// whose copy would replace something on the diskette, is passed over for
// the rest of the fill, so that no failure repeats without end and nothing
// on a diskette is ever replaced.
#include "fill/fill_loop.h"

#include "catalog/catalog.h"
#include "fill/copy_entry.h"
#include "fill/copy_target.h"
#include "fill/diskette.h"
#include "fill/free_space.h"
#include "platform/console.h"
#include "state/program_state.h"

namespace {

void pass_over(CatalogEntry* entry) {
    set_entry_status(entry, PassedOver);
    ++program_state.passed_over_count;
}

// Whether the copy may go ahead: the file is still the one catalogued, its
// copy would take nothing's place, and a file added to an archive leaves
// room for the archive to be written whole beside the old one before that is
// given up, as a diskette's files are replaced.
bool may_copy(const CatalogEntry* entry, const CopyTarget& target, std::int64_t free_bytes) {
    if (!source_unchanged(entry))
        return false;
    std::int64_t archive_bytes = 0;
    switch (target_state(target, &archive_bytes)) {
        case TargetFree:
            return true;
        case OwnArchive:
            return archive_bytes + entry->find_record.size < free_bytes;
        case TargetTaken:
            break;
    }
    return false;
}

// The largest file that fits and whose copy may go ahead, and its target.
CatalogEntry* choose_file(std::int64_t free_bytes, CopyTarget* target) {
    for (;;) {
        CatalogEntry* entry = pick_largest_fitting(free_bytes);
        if (entry == nullptr)
            return nullptr;
        *target = copy_target(program_state.dest, entry);
        if (may_copy(entry, *target, free_bytes))
            return entry;
        pass_over(entry);
    }
}

// A drive that cannot be read is no full diskette: why is shown and held
// until a key is pressed, so that the fill is not taken for done.
void hold_drive_failure() {
    char failure[drive_failure_capacity];
    if (!free_space_failure(program_state.dest, failure))
        return;
    place_cursor(1, 2);
    print_text("%s", failure);
    flush_keys();
    pause_for_key();
}

void mark_copied(CatalogEntry* entry, const CopyTarget& target) {
    entry->serial = program_state.diskette_serial;
    set_entry_status(entry, Copied);
    if (target.archive)
        note_archive_made(target.base);
}

}  // namespace

int fill_diskette() {
    program_state.interpreter_failure_shown = 0;
    for (;;) {
        if (count_remaining(&program_state.remaining_bytes) == 0)
            break;
        std::int64_t free_bytes = query_free_space(program_state.dest);
        if (key_waiting())
            break;
        if (free_bytes == 0) {
            hold_drive_failure();
            break;
        }
        note_diskette_in_drive();
        CopyTarget target;
        CatalogEntry* entry = choose_file(free_bytes, &target);
        if (entry == nullptr)
            continue;
        place_cursor(1, 2);
        print_text("%-14s (%10ld) selected ", entry->find_record.name, entry->find_record.size);
        if (copy_entry(program_state.dest, entry))
            mark_copied(entry, target);
        else
            pass_over(entry);
    }
    take_back_passed_over();
    return 1;
}
