// The between-diskettes menu: the loop that makes up the whole run once the
// catalogue is filled.
#pragma once

// Returns the exit status once no NotCopied file is left, or only files
// larger than a blank diskette; the quit entry leaves the process instead.
int run_main_menu();
