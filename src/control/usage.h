// The usage text and the version, under the name the program was run as.
#pragma once

// The last part of argument 0 (the program's path): the name to show.
void note_program_name(const char* argument0);
void print_usage();
void print_version();
