// The between-diskettes menu: the loop that makes up the whole run once the
// catalogue is filled.
#pragma once

// Returns 0 once no NotCopied file is left; the quit entry leaves the
// process instead.
int run_main_menu();
