// Start-up: the screen is cleared, the start folder recorded, the usage text
// shown when the command line is too short; otherwise the command line is
// read, the catalogue filled and the menu loop run.
#include "control/entry.h"

#include "catalog/left_out.h"
#include "catalog/source_scan.h"
#include "control/command_line.h"
#include "control/leave_program.h"
#include "control/main_menu.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

namespace {

void print_usage() {
    print_text("DFILL:  a diskette optimizer\n");
    print_text("----------------------------\n");
    print_text("usage:  dfil  [spec] [dest] {options}\n\n");
    print_text("              spec = source file specification\n");
    print_text("              dest = destination drive\n");
    print_text("              options\n");
    print_text("                     /S = include subdirectories\n");
    print_text("                     /Z = use PKZIP where appropriate\n\n\n");
    print_text("example:  dfil *.* a: /S /Z\n");
}

void fill_catalog() {
    if (program_state.include_subdirs == 1) {
        scan_subdirectories(program_state.start_dir, "*.*");
        collect_subdirectory_files(program_state.source_spec);
    }
    collect_directory_files(program_state.start_dir, "", program_state.source_spec);
}

}  // namespace

int dfill_main(int argument_count, char** arguments) {
    clear_screen();
    if (get_current_directory(program_state.start_dir) != 0) {
        // Without the start folder nothing could be found where the user is,
        // nor could the way out return there.
        print_text("The current directory's path is too long\n");
        end_process(0);
    }
    if (argument_count < 3) {
        print_usage();
        leave_program();
    }
    if (!parse_command_line(argument_count, arguments))
        leave_program();
    fill_catalog();
    report_left_out();
    return run_main_menu();
}
