// The between-diskettes menu. Each cycle counts what is left, reads the free
// space on the destination (so a new diskette is seen without further
// steps), and either ends the run or shows the totals and a one-key menu and
// carries out the entry chosen. Below the menu's own lines it says where the
// run is: the diskette in the drive, the diskettes filled, and at least how
// many more the files left need; these end the screen, so that on a small
// terminal the totals stay in sight. Before the first menu it names what the
// scan left out and the files no diskette can take.
#include "control/main_menu.h"

#include <cstdint>

#include "catalog/catalog.h"
#include "catalog/pieces.h"
#include "control/exit_status.h"
#include "control/leave_program.h"
#include "control/run_report.h"
#include "fill/blank_diskette.h"
#include "fill/diskette.h"
#include "fill/fill_loop.h"
#include "fill/free_space.h"
#include "fill/run_diskettes.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"
#include "walker/walker.h"

namespace {

const char* plural(int count, const char* one, const char* more) {
    return count == 1 ? one : more;
}

// Where the run is, found before the menu is drawn, so that the screen is
// drawn in one go and a key pressed once it is complete counts.
struct RunPosition {
    char name[diskette_name_capacity];
    bool named;
    int filled;
    int needed;
    int too_large;
    int in_pieces;  // files left that go in pieces
    int pieces_left;
};

RunPosition where_the_run_is() {
    RunPosition p{};
    p.named =
        get_diskette_name(static_cast<unsigned char>(program_state.dest[0]) - 64, p.name) == 0;
    p.filled = diskettes_filled();
    p.needed = blank_diskettes_needed();
    p.too_large = count_larger_than_blank();
    p.in_pieces = pieced_files_left(&p.pieces_left);
    return p;
}

// Where the run is, on lines of its own after the menu's.
void show_where_the_run_is(const RunPosition& p, int count, std::int64_t free_bytes) {
    const char* dest = program_state.dest;
    if (p.named)
        print_text("Diskette in %s %s, %ld bytes free\n", dest, p.name, free_bytes);
    else
        print_text("Diskette in %s %ld bytes free\n", dest, free_bytes);
    if (p.filled == 0)
        print_text("This run has filled no diskette yet\n");
    else
        print_text("This run has filled %d %s\n", p.filled,
                   plural(p.filled, "diskette", "diskettes"));
    if (p.needed < 0) {
        print_text("The %d %s left come to %ld bytes\n", count, plural(count, "file", "files"),
                   program_state.remaining_bytes);
    } else {
        print_text("The %d %s left (%ld bytes) %s %s %d more %s\n", count,
                   plural(count, "file", "files"), program_state.remaining_bytes,
                   plural(count, "needs", "need"), program_state.use_pkzip ? "about" : "at least",
                   p.needed, plural(p.needed, "diskette", "diskettes"));
    }
    if (p.too_large > 0)
        print_text("%d of them %s larger than a blank diskette and cannot be copied\n", p.too_large,
                   plural(p.too_large, "is", "are"));
    if (p.in_pieces > 0)
        print_text("%d of them %s in pieces (%d %s left)\n", p.in_pieces,
                   plural(p.in_pieces, "goes", "go"), p.pieces_left,
                   plural(p.pieces_left, "piece", "pieces"));
}

void show_menu(const RunPosition& position, int count, std::int64_t free_bytes) {
    const char* dest = program_state.dest;
    print_text("There are yet %d files (%ld bytes) left to copy\n", count,
               program_state.remaining_bytes);
    print_text("There are %ld bytes left on %s\n", free_bytes, dest);
    print_text("Menu:  \n");
    print_text("a.  continue coping (i.e., %s is ready)\n", dest);
    print_text("d.  perform a DIR on %s \n", dest);
    print_text("c.  perform a chkdsk on %s\n", dest);
    print_text("e.  erase the files on %s\n", dest);
    print_text("f.  dothework the diskette in %s\n", dest);
    print_text("s.  shell exit to dos\n");
    print_text("w.  walk the list of files\n");
    print_text("q.  quit this program\n");
    show_where_the_run_is(position, count, free_bytes);
}

// A drive that cannot be read shows 0 bytes left, as a full diskette does:
// why is said below the menu, on lines of its own.
void show_drive_failure(std::int64_t free_bytes) {
    char failure[drive_failure_capacity];
    if (free_bytes == 0 && free_space_failure(program_state.dest, failure))
        print_text("\n%s", failure);
}

// A diskette command holds its output on the screen until a fresh key:
// keys pressed while it ran are dropped first.
void hold_output() {
    flush_keys();
    pause_for_key();
}

void run_and_hold() {
    run_watching_diskette(program_state.command_line);
    hold_output();
}

void fill_entry() {
    fill_diskette();
}

void chkdsk_entry() {
    format_text(program_state.command_line, "chkdsk %s /f", program_state.dest);
    run_and_hold();
}

void dir_entry() {
    format_text(program_state.command_line, "DIR %s /p", program_state.dest);
    run_command(program_state.command_line);
    hold_output();
}

// Under /T the files lie in folders too: ERASE's /S erases them there as
// well and removes the folders it leaves empty.
void erase_entry() {
    format_text(program_state.command_line,
                program_state.keep_trees ? "erase %s*.* /S" : "erase %s*.*", program_state.dest);
    print_text("%s\n", program_state.command_line);
    run_and_hold();
}

void dothework_entry() {
    format_text(program_state.command_line, "dothework %s /u", program_state.dest);
    run_and_hold();
}

void quit_entry() {
    print_run_summary();
    leave_program(ExitDone);
}

void shell_entry() {
    print_text("DOS doorway, type EXIT to return\n");
    run_watching_diskette("COMMAND");
}

void walk_entry() {
    run_walker();
}

void no_entry() {}

using MenuAction = void (*)();

// Keys A to W, by the key's code minus that of A.
// clang-format off
constexpr MenuAction menu_actions[] = {
    fill_entry,    no_entry,     chkdsk_entry, dir_entry,  erase_entry,  // A-E
    dothework_entry, no_entry,   no_entry,     no_entry,   no_entry,     // F-J
    no_entry,      no_entry,     no_entry,     no_entry,   no_entry,     // K-O
    no_entry,      quit_entry,   no_entry,     shell_entry, no_entry,    // P-T
    no_entry,      no_entry,     walk_entry,                             // U-W
};
// clang-format on
static_assert(sizeof menu_actions / sizeof menu_actions[0] == 23, "one action per key A to W");

}  // namespace

int run_main_menu() {
    for (int cycle = 0;; ++cycle) {
        CycleStart now;
        int ended = start_cycle(cycle, &now);
        if (ended >= 0)
            return ended;
        RunPosition position = where_the_run_is();
        clear_screen();
        flush_keys();
        show_menu(position, now.count, now.free_bytes);
        show_drive_failure(now.free_bytes);
        flush_keys();
        int key = to_upper(read_key());
        clear_screen();
        // Keys that have ended (a file or a pipe at its end) end the run as
        // q does, rather than redraw the menu for ever.
        if (key == no_more_keys)
            key = 'Q';
        if (key >= 'A' && key <= 'W')
            menu_actions[key - 'A']();
    }
}
