// The copy of one file. The system moves no byte itself: it builds the copy
// or archive command and the read-back command in command_line, shows each
// on its row, and hands it to the command interpreter. A copy counts only
// when both commands ended with errorlevel 0 and the system's own directory
// search then finds it on the destination, so a failure is never taken for
// a copy.
#include "fill/copy_entry.h"

#include <cstring>

#include "catalog/catalog.h"
#include "catalog/normalize_path.h"
#include "catalog/pieces.h"
#include "fill/copy_target.h"
#include "fill/diskette.h"
#include "fill/message_hold.h"
#include "fill/piece_copy.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

namespace {

constexpr int command_row = 3;
constexpr int message_row = 4;
constexpr int read_back_row = 8;

// The command's errorlevel; -1 when the interpreter could not be run.
int show_and_run(int row) {
    normalize_path(program_state.command_line);
    place_cursor(1, row);
    print_text("%-79s\n", program_state.command_line);
    return run_command(program_state.command_line);
}

// Without an interpreter no file can be copied: said once a fill, and held
// on the screen, instead of every file failing in silence.
void report_interpreter_failure() {
    if (program_state.interpreter_failure_shown)
        return;
    program_state.interpreter_failure_shown = 1;
    place_cursor(1, message_row);
    print_text("Unable to run the command interpreter (COMSPEC)\n");
    hold_message();
}

// The names of the file being copied, where the system keeps them.
void record_target(const CopyTarget& target) {
    std::memcpy(program_state.target_name, target.name, sizeof program_state.target_name);
    if (target.archive)
        std::memcpy(program_state.split_name, target.base, sizeof program_state.split_name);
}

}  // namespace

TargetState target_state(const CopyTarget& target, std::int64_t* archive_bytes) {
    FindRecord found;
    if (find_target(target, &found) != 0)
        return TargetFree;
    if (target.archive && !(found.attribute & attr_directory) && archive_made_here(target)) {
        *archive_bytes = found.size;
        return OwnArchive;
    }
    return TargetTaken;
}

int source_unchanged(const CatalogEntry* entry) {
    char path[path_capacity + 1 + dos_name_length + 1];
    if (format_text(path, "%s\\%s", entry->dir_path, entry->find_record.name) != 0)
        return 0;
    normalize_path(path);
    FindRecord found;
    return find_first(path, search_any_name, &found) == 0 && !(found.attribute & attr_directory) &&
           !found.unreadable && found.size == source_size(entry);
}

namespace {

// Whether a copy command that failed had made its copy whole all the same:
// ended by a signal held off while the diskette's tables and entry were
// written, say. A plain copy whose name was free before is there with its
// size; an archive is there and not the one there before. Left uncounted,
// it would be copied again onto a second diskette.
bool landed_all_the_same(const CopyTarget& target, const CatalogEntry* entry,
                         std::int64_t size_before) {
    if (!target.archive)
        return size_before < 0 && copy_present(target, entry);
    std::int64_t size_now = target_size_now(target);
    return size_now >= 0 && size_now != size_before;
}

// The copy or archive command, or a piece's, in command_line; 0 when it
// would not fit (said on the screen then), else 1.
int format_copy_command(const CatalogEntry* entry, const CopyTarget& target) {
    const char* name = entry->find_record.name;
    if (entry->piece != nullptr) {
        if (format_piece_command(entry, target))
            return 1;
        FullName whole;
        place_cursor(1, message_row);
        print_text("The command to copy %s is too long\n", full_name(entry, whole));
        return 0;
    }
    if (target.archive)
        format_text(program_state.command_line, "pkzip -a %s%s.zip  %s\\%s ", target.folder,
                    target.base, entry->dir_path, name);
    else
        format_text(program_state.command_line, "xcopy %s\\%s  %s", entry->dir_path, name,
                    target.folder);
    return 1;
}

}  // namespace

int copy_entry(const char* destination, const CatalogEntry* entry) {
    const CopyTarget target = copy_target(destination, entry);
    record_target(target);
    std::int64_t size_before = target_size_now(target);
    if (!format_copy_command(entry, target))
        return 0;
    int copied = show_and_run(command_row);
    if (copied < 0)
        report_interpreter_failure();
    if (copied != 0 && (copied < 0 || !landed_all_the_same(target, entry, size_before)))
        return 0;
    // Once the copy is there it is read back even when a key is waiting: a
    // key stops the fill between files, and a copy left uncounted on the
    // diskette would end on a second one.
    format_text(program_state.command_line, "copy %s NUL", target.name);
    bool found = show_and_run(read_back_row) == 0 && copy_present(target, entry);
    std::uint32_t now = program_state.diskette_serial;
    read_diskette_serial(destination, &now);
    if (now == program_state.diskette_serial)
        return found;
    // Another program changed the diskette meanwhile (a second run on one
    // changer, whose change waits for a store to end). Found, the copy is on
    // the new one; else it was stored whole on the one taken out, and copied
    // again it would be on two.
    if (found)
        program_state.diskette_serial = now;
    return 1;
}
