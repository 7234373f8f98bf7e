// The command line: the source pattern and the destination drive, the first
// two words, then options, each a word of its own in either case and
// several glued in DOS style (/S/Z): /S, /Z, /A, /T, /L, /R and --plan.
// --help, -h and --version are taken wherever they stand.
#pragma once

// What a word of the command line asks for instead of a run, the first such
// word counting: the usage (--help, -h) or the version (--version).
enum InformationAsked { NoInformation, UsageAsked, VersionAsked };
int information_asked(int argument_count, char** arguments);
// Upper-cases the arguments in place and sets source_spec, dest and the
// option flags. 0 when the run may go on; otherwise the exit status (an
// ExitStatus), the reason already printed.
int parse_command_line(int argument_count, char** arguments);
// 1 when DOS accepts the drive named by the text's first character, else 0.
// The current drive is left as it was found.
int drive_exists(const char* drive);
