// The fill loop. Every pass starts afresh from the catalogue and from a new
// reading of the free space, so the choice is always made against what the
// destination reports after the previous copy.
#include "fill/fill_loop.h"

#include "catalog/catalog.h"
#include "control/program_state.h"
#include "fill/copy_entry.h"
#include "fill/free_space.h"
#include "platform/console.h"

CatalogEntry* pick_largest_fitting(std::int64_t free_bytes) {
    return first_not_copied_below(free_bytes);
}

int fill_diskette() {
    for (;;) {
        if (count_remaining(&program_state.remaining_bytes) == 0)
            return 1;
        std::int64_t free_bytes = query_free_space(program_state.dest);
        if (key_waiting())
            return 1;
        if (free_bytes == 0)
            return 1;
        CatalogEntry* entry = pick_largest_fitting(free_bytes);
        if (entry == nullptr)
            continue;
        place_cursor(1, 2);
        print_text("%-14s (%10ld) selected ", entry->find_record.name, entry->find_record.size);
        int copied = copy_entry(program_state.dest, entry);
        set_entry_status(entry, entry->status + copied);
    }
}
