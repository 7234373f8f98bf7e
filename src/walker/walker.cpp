// The list walker. Both walks follow file_list from its head, largest file
// first; a file is shown as its folder, a backslash and its name, then its
// size. The only change it makes is NotCopied to Skipped.
#include "walker/walker.h"

#include "catalog/catalog.h"
#include "platform/console.h"
#include "state/program_state.h"

namespace {

int read_answer() {
    flush_keys();
    return to_upper(read_key());
}

}  // namespace

void run_walker() {
    for (;;) {
        clear_screen();
        print_text("a.  Walk files that have been copied\n");
        print_text("b.  Walk files not yet copied\n");
        print_text("q.  Leave the walker\n");
        int key = read_answer();
        if (key == 'A')
            list_copied_files();
        else if (key == 'B')
            walk_uncopied_files();
        else if (key == 'Q' || key == no_more_keys)
            return;
    }
}

// The listing is held once at its end: the walker menu clears the screen as
// soon as it regains control, and would otherwise wipe a short listing
// before it could be read.
void list_copied_files() {
    int listed = 0;
    for (const CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next) {
        if (e->status != Copied)
            continue;
        FullName name;
        print_text("%s  %ld ...copied....\n", full_name(e, name), e->find_record.size);
        flush_keys();
        ++listed;
    }
    if (listed > 0)
        pause_for_key();
}

void walk_uncopied_files() {
    for (CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next) {
        if (e->status != NotCopied)
            continue;
        FullName name;
        print_text("%s  %ld ...not copied....\n", full_name(e, name), e->find_record.size);
        print_text("\ta.  next file\n");
        print_text("\tb.  forget about this file - skip it\n");
        print_text("\tc.  exit the walker\n");
        int key = read_answer();
        if (key == 'B')
            set_entry_status(e, Skipped);
        else if (key == 'C' || key == no_more_keys)
            return;
    }
}
