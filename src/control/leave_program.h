// The way out of the run taken by the usage path, a refused command line and
// the menu's quit entry.
#pragma once

// Makes the start folder current again on its drive, says so, and ends the
// process with the exit status (an ExitStatus).
[[noreturn]] void leave_program(int status);
