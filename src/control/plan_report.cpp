// Showing the plan. The drive is asked only for the layout of its blank
// diskette (and, under /R, the stack's records were asked before): no
// diskette is read, made, changed or filed away, and no command runs.
#include "control/plan_report.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/left_out.h"
#include "catalog/pieces.h"
#include "control/exit_status.h"
#include "control/stack_resume.h"
#include "fill/blank_diskette.h"
#include "fill/copy_target.h"
#include "fill/plan_fill.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

namespace {

const char* files_word(int count) {
    return count == 1 ? "file" : "files";
}

void print_planned_file(const CatalogEntry* entry) {
    FullName name;
    full_name(entry, name);
    // A piece's name on the diskette is known only once it is copied.
    if (entry->piece != nullptr) {
        print_text("  %s  %ld  piece %d of %d\n", name, entry->find_record.size,
                   entry->piece->number, entry->piece->file->count);
        return;
    }
    CopyTarget target = copy_target(program_state.dest, entry);
    if (target.archive)
        print_text("  %s  %ld  in %s\n", name, entry->find_record.size,
                   target.name + std::strlen(program_state.dest));
    else
        print_text("  %s  %ld\n", name, entry->find_record.size);
}

void print_diskette(int number, const std::vector<const CatalogEntry*>& files) {
    std::int64_t bytes = 0;
    for (const CatalogEntry* e : files) bytes += e->find_record.size;
    int count = static_cast<int>(files.size());
    print_text("Diskette %d: %d %s (%ld bytes)\n", number, count, files_word(count), bytes);
    for (const CatalogEntry* e : files) print_planned_file(e);
}

// The files on no planned diskette, each with why. The number of them.
int print_unplanned() {
    std::int64_t bytes = 0;
    int count = count_remaining(&bytes);
    if (count == 0)
        return 0;
    print_text("On no diskette: %d %s (%ld bytes)\n", count, files_word(count), bytes);
    for (const CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next) {
        if (e->status != NotCopied)
            continue;
        FullName name;
        print_text(
            "  %s  %ld  %s\n", full_name(e, name), e->find_record.size,
            larger_than_blank(e) ? "larger than a blank diskette" : "taken by no blank diskette");
    }
    return count;
}

}  // namespace

int run_plan() {
    BlankDiskette blank{};
    if (get_blank_diskette(static_cast<unsigned char>(program_state.dest[0]) - 64, &blank) != 0) {
        print_text("%s holds no diskettes to plan for (a plan needs a diskette drive)\n",
                   program_state.dest);
        return ExitNoDestination;
    }
    print_text(
        "Plan of %s onto blank diskettes in %s (%ld clusters of %ld bytes, %d entries in "
        "the root)\n",
        program_state.source_spec, program_state.dest, blank.clusters, blank.cluster_bytes,
        blank.root_entries - (blank.label_takes_entry ? 1 : 0));
    report_files_on_stack();
    report_left_out();
    Plan plan = plan_diskettes(blank);
    for (std::size_t i = 0; i < plan.diskettes.size(); ++i)
        print_diskette(static_cast<int>(i) + 1, plan.diskettes[i]);
    int unplanned = print_unplanned();
    int count = static_cast<int>(plan.diskettes.size());
    if (program_state.use_pkzip)
        print_text(
            "Under /Z the files count at their sizes before compression: the run takes at "
            "most this many\n");
    print_text("%d %s\n", count, count == 1 ? "diskette" : "diskettes");
    return unplanned == 0 && program_state.left_out_count == 0 ? ExitDone : ExitFilesLeft;
}
