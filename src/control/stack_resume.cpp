// Resuming a stack. The platform answers, from the records of the stack
// read once, whether a diskette of it holds a file as the scan found it;
// the files it holds are marked Copied before the first menu, so that the
// fill goes on with the rest as an uninterrupted run would.
#include "control/stack_resume.h"

#include <cstring>

#include "catalog/catalog.h"
#include "catalog/pieces.h"
#include "control/exit_status.h"
#include "fill/copy_target.h"
#include "fill/diskette.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

namespace {

int drive_number() {
    return static_cast<unsigned char>(program_state.dest[0]) - 64;
}

// The diskette's name as the user knows it on the stack: DISK003, its
// image's name without the extension.
void keep_name(char (&field)[run_diskette_name_capacity], const char* image) {
    format_text(field, "%s", image);
    if (char* dot = std::strrchr(field, '.'))
        *dot = '\0';
}

// A piece of a file in pieces as a record names it: its number of the
// file's count, where it starts, its bytes. The pieces of a file resumed
// must be cut as the stack's were, which they are for the same file onto
// blank diskettes of the same size.
StackPiece stack_piece(const CatalogEntry* entry) {
    const PiecedFile* file = entry->piece->file;
    return StackPiece{entry->piece->number, file->count,
                      (entry->piece->number - 1) * file->piece_bytes, entry->find_record.size};
}

// Counted after the entry is marked Copied: a file in pieces once, with
// its first piece found.
void note_on_stack(const CatalogEntry* entry, const StackPlace& where) {
    if (entry->piece == nullptr) {
        ++program_state.resumed_files;
    } else {
        ++program_state.resumed_pieces;
        if (entry->piece->file->copied == 1)
            ++program_state.resumed_pieced_files;
    }
    program_state.resumed_bytes += entry->find_record.size;
    if (program_state.resumed_first_number == 0 ||
        where.number < program_state.resumed_first_number) {
        program_state.resumed_first_number = where.number;
        keep_name(program_state.resumed_first, where.name);
    }
    if (where.number > program_state.resumed_last_number) {
        program_state.resumed_last_number = where.number;
        keep_name(program_state.resumed_last, where.name);
    }
}

// Whether the diskette in the drive is blank: all its clusters free and
// nothing in its root.
bool drive_holds_blank() {
    DiskFreeSpace space{};
    if (get_disk_free_space(drive_number(), &space) != 0)
        return true;  // the run's first cycle says why it cannot be read
    if (space.available_clusters != space.total_clusters)
        return false;
    char pattern[argument_capacity + 4];
    format_text(pattern, "%s\\*.*", program_state.dest);
    FindRecord found;
    return find_first(pattern, search_any_name, &found) != 0;
}

}  // namespace

void count_files_on_stack() {
    if (!program_state.resume_stack)
        return;
    for (CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next) {
        if (e->status != NotCopied)
            continue;
        FullName name;
        StackPiece piece{};
        if (e->piece != nullptr)
            piece = stack_piece(e);
        StackPlace where{};
        if (find_on_stack(drive_number(), program_state.start_dir, full_name(e, name),
                          source_size(e), e->find_record.time, e->find_record.date,
                          e->piece != nullptr ? &piece : nullptr, &where) != 0)
            continue;
        e->serial = where.serial;
        set_entry_status(e, Copied);
        note_on_stack(e, where);
    }
}

void report_files_on_stack() {
    int files = program_state.resumed_files;
    int pieces = program_state.resumed_pieces;
    if (files == 0 && pieces == 0)
        return;
    StackRange range;
    resumed_diskettes(range);
    if (pieces == 0) {
        print_text("%d %s already on %s\n", files, files == 1 ? "file is" : "files are", range);
        return;
    }
    char whole[48] = "";
    if (files > 0)
        format_text(whole, "%d %s and ", files, files == 1 ? "file" : "files");
    int pieced = program_state.resumed_pieced_files;
    print_text("%s%d %s of %d %s in pieces %s already on %s\n", whole, pieces,
               pieces == 1 ? "piece" : "pieces", pieced, pieced == 1 ? "file" : "files",
               files + pieces == 1 ? "is" : "are", range);
}

const char* resumed_diskettes(StackRange& text) {
    if (program_state.resumed_first_number == program_state.resumed_last_number)
        format_text(text, "%s", program_state.resumed_first);
    else
        format_text(text, "%s-%s", program_state.resumed_first, program_state.resumed_last);
    return text;
}

int go_on_at_blank_diskette() {
    std::int64_t left_bytes = 0;
    if (!program_state.resume_stack || count_remaining(&left_bytes) == 0 || drive_holds_blank())
        return 0;
    if (put_in_blank_diskette() == 0)
        return 0;
    print_text("No blank diskette could be put in %s to go on with the stack\n",
               program_state.dest);
    return ExitNoDestination;
}
