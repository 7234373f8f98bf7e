// The list walker. Both walks follow file_list from its head, largest file
// first; a file is shown as its folder, a backslash and its name, then its
// size. A file in pieces is shown once, at the first of its pieces that the
// walk meets, with its whole size and, on a line of its own, how many of its
// pieces are copied. The only change it makes is NotCopied to Skipped.
#include "walker/walker.h"

#include <set>

#include "catalog/catalog.h"
#include "catalog/pieces.h"
#include "platform/console.h"
#include "state/program_state.h"

namespace {

int read_answer() {
    flush_keys();
    return to_upper(read_key());
}

// The files in pieces a walk has shown.
using ShownFiles = std::set<const PiecedFile*>;

// Whether the entry is to be shown in this walk: a whole file always, a
// piece when its file was not shown yet. A piece of a file left out by the
// scan is not shown.
bool first_of_its_file(const CatalogEntry* e, ShownFiles& shown) {
    if (e->piece == nullptr)
        return true;
    const PiecedFile* file = counted_pieced_file(e);
    return file != nullptr && shown.insert(file).second;
}

void show_pieces_copied(const CatalogEntry* e) {
    if (const PiecedFile* file = counted_pieced_file(e))
        print_text("\t%d of %d pieces copied\n", file->copied, file->count);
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
// A file in pieces is copied once all its pieces are.
void list_copied_files() {
    int listed = 0;
    ShownFiles shown;
    for (const CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next) {
        if (e->status != Copied)
            continue;
        const PiecedFile* file = counted_pieced_file(e);
        if ((file != nullptr && file->copied < file->count) || !first_of_its_file(e, shown))
            continue;
        FullName name;
        print_text("%s  %ld ...copied....\n", full_name(e, name), source_size(e));
        show_pieces_copied(e);
        flush_keys();
        ++listed;
    }
    if (listed > 0)
        pause_for_key();
}

// Skipping a file in pieces skips the pieces of it still left.
void walk_uncopied_files() {
    ShownFiles shown;
    for (CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next) {
        if (e->status != NotCopied || !first_of_its_file(e, shown))
            continue;
        FullName name;
        print_text("%s  %ld ...not copied....\n", full_name(e, name), source_size(e));
        show_pieces_copied(e);
        print_text("\ta.  next file\n");
        print_text("\tb.  forget about this file - skip it\n");
        print_text("\tc.  exit the walker\n");
        int key = read_answer();
        if (key == 'B' && e->piece != nullptr)
            skip_pieces_left(e->piece->file);
        else if (key == 'B')
            set_entry_status(e, Skipped);
        else if (key == 'C' || key == no_more_keys)
            return;
    }
}
