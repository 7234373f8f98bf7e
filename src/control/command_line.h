// The command line: the source pattern, the destination drive and the
// options /S and /Z, found anywhere in the joined, upper-cased arguments.
#pragma once

// Upper-cases the arguments in place and sets include_subdirs, use_pkzip,
// source_spec and dest. 1 when the run may go on; 0 when it must stop, the
// reason already printed.
int parse_command_line(int argument_count, char** arguments);
// 1 when DOS accepts the drive named by the text's first character, else 0.
// The current drive is left as it was found.
int drive_exists(const char* drive);
