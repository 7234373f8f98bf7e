// Leaving the run. Commands run meanwhile (the user's shell above all) may
// have changed the current folder, which outlasts them; the start folder is
// made current again before the process ends.
#include "control/leave_program.h"

#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

void leave_program(int status) {
    change_directory(program_state.start_dir);
    print_text("You are now in %s\n", program_state.start_dir);
    end_process(status);
}
