// Start-up: --help and --version are answered at once; otherwise the screen
// is cleared, the start folder recorded, the usage text shown when the
// command line is too short, and else the command line is read, the
// catalogue filled and the menu loop run.
#include "control/entry.h"

#include "catalog/source_scan.h"
#include "control/command_line.h"
#include "control/exit_status.h"
#include "control/leave_program.h"
#include "control/main_menu.h"
#include "control/plan_report.h"
#include "control/stack_resume.h"
#include "control/unattended.h"
#include "control/usage.h"
#include "fill/free_space.h"
#include "fill/message_hold.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

namespace {

void fill_catalog() {
    // With /L a file is cut by what a blank diskette of the destination
    // takes, as the drive tells it at the start; without that, none is, and
    // the user is told before the files too large are taken for such.
    if (program_state.in_pieces && read_blank_diskette(program_state.dest) != 0) {
        print_text("The free space of %s cannot be read, so no file is cut in pieces\n",
                   program_state.dest);
        hold_message();
    }
    if (program_state.include_subdirs == 1) {
        scan_subdirectories(program_state.start_dir, "*.*");
        collect_subdirectory_files(program_state.source_spec);
    }
    collect_directory_files(program_state.start_dir, "", program_state.source_spec);
}

// A pattern that matched nothing at all is said so; one whose files could
// not be read is not: they were named among what the scan left out.
void refuse_empty_catalogue() {
    if (program_state.file_list != nullptr || program_state.left_out_count > 0)
        return;
    print_text("File not found - %s\n", program_state.source_spec);
    leave_program(ExitNothingMatched);
}

}  // namespace

int dfill_main(int argument_count, char** arguments) {
    note_program_name(arguments[0]);
    switch (information_asked(argument_count, arguments)) {
        case UsageAsked:
            print_usage();
            end_process(ExitDone);
        case VersionAsked:
            print_version();
            end_process(ExitDone);
        default:
            break;
    }
    clear_screen();
    if (get_current_directory(program_state.start_dir) != 0) {
        // Without the start folder nothing could be found where the user is,
        // nor could the way out return there.
        print_text("The current directory's path is too long\n");
        end_process(ExitRefused);
    }
    if (argument_count < 3) {
        print_usage();
        leave_program(ExitDone);
    }
    if (int refused = parse_command_line(argument_count, arguments))
        leave_program(refused);
    fill_catalog();
    refuse_empty_catalogue();
    count_files_on_stack();
    if (program_state.plan_only)
        end_process(run_plan());
    if (int refused = go_on_at_blank_diskette())
        leave_program(refused);
    return program_state.unattended ? run_unattended() : run_main_menu();
}
