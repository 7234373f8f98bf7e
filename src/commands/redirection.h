// The redirection of a command's output, as COMMAND.COM reads it anywhere in
// a line: "> FILE" puts what the command prints into the file in place of
// the screen, ">> FILE" adds it at the file's end (over a Ctrl-Z that ends
// its text), on any drive; NUL discards it and CON keeps it on the screen.
// The output is gathered aside and then stored through the file's volume,
// whole or not at all, so a diskette never holds half of it; its record
// takes the file as one of unknown origin, as a file copied from another
// diskette is.
#pragma once

#include <string>

#include "commands/session.h"

struct Redirection {
    bool given = false;
    bool append = false;  // >>
    std::string target;   // the file as typed: "A:HI.TXT", "nul"
};

// Takes every > and >> with its file out of the line, the last one naming
// where the output goes, as DOS takes them: *rest is the line without them,
// as typed otherwise. False when a > is followed by no file name.
bool take_redirection(const std::string& line, std::string* rest, Redirection* redirection);

// Runs a line that holds no redirection with its output sent where
// redirection says. The file is refused before the line runs when it cannot
// be written (a folder, a read-only file, a path that is not there), so
// that nothing runs for output with nowhere to go. The line's exit code;
// 1 when the output could not be stored, which is said on the screen.
int run_redirected(Session& session, const std::string& line, const Redirection& redirection);
