// What the run says of itself before its first menu and at its end. The
// diskettes are named in the order the run first copied to each; a
// changer's, numbered one after another, are named as a range (DISK001.IMG
// to DISK031.IMG). A few of the files left are named with why each is left,
// the rest counted.
#include "control/run_report.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "catalog/catalog.h"
#include "catalog/left_out.h"
#include "catalog/pieces.h"
#include "control/exit_status.h"
#include "control/stack_resume.h"
#include "fill/blank_diskette.h"
#include "fill/copy_entry.h"
#include "fill/free_space.h"
#include "fill/message_hold.h"
#include "fill/run_diskettes.h"
#include "platform/console.h"
#include "state/program_state.h"

namespace {

constexpr int named_most = 16;
constexpr std::size_t line_width = 78;

struct Tally {
    int files = 0;
    std::int64_t bytes = 0;
    void add(std::int64_t file_bytes) {
        ++files;
        bytes += file_bytes;
    }
};

const char* files_word(int count) {
    return count == 1 ? "file" : "files";
}

// A name as a stem, a number and a tail (DISK, 7, .IMG), so that names
// numbered one after another can be told; false when it holds no number.
struct NumberedName {
    std::string stem;
    std::string tail;
    std::size_t digits = 0;
    long number = 0;
};

bool split_number(const char* name, NumberedName* out) {
    const char* dot = std::strrchr(name, '.');
    const char* end = dot ? dot : name + std::strlen(name);
    const char* first = end;
    while (first > name && first[-1] >= '0' && first[-1] <= '9') --first;
    if (first == end || end - first > 9)
        return false;
    out->stem.assign(name, first);
    out->tail = end;
    out->digits = static_cast<std::size_t>(end - first);
    out->number = std::strtol(std::string(first, end).c_str(), nullptr, 10);
    return true;
}

bool follows(const char* before, const char* name) {
    NumberedName a, b;
    return split_number(before, &a) && split_number(name, &b) && a.stem == b.stem &&
           a.tail == b.tail && a.digits == b.digits && b.number == a.number + 1;
}

// The names of the diskettes that hold files of this run, runs of numbered
// names as ranges, separated by commas, broken into lines.
void print_diskette_names() {
    int kept = program_state.run_diskette_count < run_diskettes_capacity
                   ? program_state.run_diskette_count
                   : run_diskettes_capacity;
    std::string line = " ";
    const char* first = nullptr;
    const char* last = nullptr;
    auto put = [&line](const std::string& part) {
        if (line.size() > 1 && line.size() + part.size() + 2 > line_width) {
            print_text("%s,\n", line.c_str());
            line = " ";
        }
        line += (line.size() > 1 ? ", " : " ") + part;
    };
    auto end_range = [&] {
        if (first != nullptr)
            put(first == last ? std::string(first) : std::string(first) + " to " + last);
    };
    for (int i = 0; i < kept; ++i) {
        const RunDiskette& d = program_state.run_diskettes[i];
        if (d.files <= 0)
            continue;
        if (last != nullptr && follows(last, d.name)) {
            last = d.name;
            continue;
        }
        end_range();
        first = last = d.name;
    }
    end_range();
    if (program_state.run_diskette_count > kept)
        put("and more");
    if (line.size() > 1)
        print_text("%s\n", line.c_str());
}

using WhyLeft = char[48];

const char* why_left(const CatalogEntry* e, WhyLeft& why) {
    const PiecedFile* file = counted_pieced_file(e);
    if (larger_than_blank(e))
        format_text(why, "larger than a blank diskette");
    else if (!source_unchanged(e))
        format_text(why, "changed since the scan");
    else if (file != nullptr)
        format_text(why, "%d of %d pieces copied", file->copied, file->count);
    else
        format_text(why, "not copied");
    return why;
}

// A file in pieces counts as one file: copied once all its pieces are, left
// while any is, else skipped; its bytes are those of its pieces so (of all
// of them, once copied).
void add_pieced_file(const PiecedFile* f, Tally& copied, Tally& skipped, Tally& left) {
    std::int64_t copied_bytes = 0;
    std::int64_t skipped_bytes = 0;
    std::int64_t left_bytes = 0;
    for (int i = 0; i < f->count; ++i) {
        const CatalogEntry* piece = f->pieces[i].entry;
        std::int64_t& bytes = piece->status == Copied    ? copied_bytes
                              : piece->status == Skipped ? skipped_bytes
                                                         : left_bytes;
        bytes += piece->find_record.size;
    }
    if (f->left > 0)
        left.add(left_bytes);
    else if (f->copied == f->count)
        copied.add(copied_bytes);
    else
        skipped.add(skipped_bytes);
}

void print_files_left(const Tally& left) {
    print_text("Left: %d %s (%ld bytes)\n", left.files, files_word(left.files), left.bytes);
    int named = 0;
    std::set<const PiecedFile*> shown;
    for (const CatalogEntry* e = program_state.file_list; e != nullptr && named < named_most;
         e = e->next) {
        if (e->status != NotCopied)
            continue;
        if (e->piece != nullptr && !shown.insert(e->piece->file).second)
            continue;
        ++named;
        FullName name;
        WhyLeft why;
        print_text("  %s  %ld  %s\n", full_name(e, name), source_size(e), why_left(e, why));
    }
    if (left.files > named)
        print_text("  ... and %d more\n", left.files - named);
}

// The files and pieces /R found on the stack, as the summary counts them:
// "1204 files and 2 pieces", or "2 pieces".
const char* resumed_count() {
    static char text[64];
    int files = program_state.resumed_files;
    int pieces = program_state.resumed_pieces;
    const char* piece_word = pieces == 1 ? "piece" : "pieces";
    if (files == 0)
        format_text(text, "%d %s", pieces, piece_word);
    else
        format_text(text, "%d %s and %d %s", files, files_word(files), pieces, piece_word);
    return text;
}

}  // namespace

void report_before_first_menu() {
    if (program_state.left_out_count == 0 && count_larger_than_blank() == 0 &&
        program_state.resumed_files == 0 && program_state.resumed_pieces == 0)
        return;
    clear_screen();
    report_files_on_stack();
    report_left_out();
    report_larger_than_blank();
    hold_message();
}

void print_run_summary() {
    Tally copied, skipped, left;
    for (const CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next) {
        if (e->piece != nullptr)
            continue;
        if (e->status == Copied)
            copied.add(e->find_record.size);
        else if (e->status == Skipped)
            skipped.add(e->find_record.size);
        else
            left.add(e->find_record.size);
    }
    for (const PiecedFile* f = program_state.pieced_files; f != nullptr; f = f->next)
        if (f->complete)
            add_pieced_file(f, copied, skipped, left);
    int filled = diskettes_filled();
    if (filled == 0)
        print_text("Diskettes filled by this run: none\n");
    else
        print_text("Diskettes filled by this run: %d\n", filled);
    print_diskette_names();
    print_text("Copied: %d %s (%ld bytes)\n", copied.files, files_word(copied.files), copied.bytes);
    StackRange range;
    // With pieces the line says "already on" for "on ... before this run",
    // which would not fit a line of 80.
    if (program_state.resumed_pieces > 0)
        print_text("  of them %s (%ld bytes) already on %s\n", resumed_count(),
                   program_state.resumed_bytes, resumed_diskettes(range));
    else if (program_state.resumed_files > 0)
        print_text("  of them %d (%ld bytes) on %s before this run\n", program_state.resumed_files,
                   program_state.resumed_bytes, resumed_diskettes(range));
    if (skipped.files > 0)
        print_text("Skipped: %d %s (%ld bytes)\n", skipped.files, files_word(skipped.files),
                   skipped.bytes);
    if (left.files > 0)
        print_files_left(left);
    if (program_state.left_out_count > 0)
        print_text("Left out by the scan: %d (named before the first menu)\n",
                   program_state.left_out_count);
}

int exit_status_of_files() {
    int left = count_remaining(&program_state.remaining_bytes);
    return left == 0 && program_state.left_out_count == 0 ? ExitDone : ExitFilesLeft;
}

int end_of_run(int count) {
    if (count > 0)
        print_text("Only files larger than a blank diskette are left; no diskette can take them\n");
    print_run_summary();
    return exit_status_of_files();
}

int start_cycle(int cycle, CycleStart* now) {
    now->count = count_remaining(&program_state.remaining_bytes);
    now->free_bytes = query_free_space(program_state.dest);
    if (cycle == 0)
        report_before_first_menu();
    if (now->count != 0 && now->count != count_larger_than_blank())
        return -1;
    // The screen keeps the last free-space report, which ends no line.
    print_text("\n");
    return end_of_run(now->count);
}
