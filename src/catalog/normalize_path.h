// Collapsing of doubled backslashes in paths, patterns and command lines
// built by joining pieces with a backslash.
#pragma once

// Every run of backslashes becomes one backslash, in place. 0 for an empty
// text (nothing changes), else 1.
int normalize_path(char* text);
