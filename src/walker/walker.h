// The list walker: a review of the catalogue between diskettes, listing what
// was copied and stepping through what was not, with the choice to skip.
#pragma once

// The walker menu; returns when the user leaves it.
void run_walker();
// Prints every Copied entry of file_list, in list order.
void list_copied_files();
// Steps through every NotCopied entry, asking whether to go on, skip the
// file or leave.
void walk_uncopied_files();
