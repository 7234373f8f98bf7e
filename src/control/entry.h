// The entry routine of the system: start-up, the command line, the scan and
// the between-diskettes menu.
#pragma once

// Arguments are upper-cased in place. Returns the exit status (an
// ExitStatus), or ends the process itself.
int dfill_main(int argument_count, char** arguments);
