// The state one run of the bundled program shares between its commands: the
// DOS world, the interpreter's echo and exit flags, and whether a command has
// failed (so that the failure is held on the screen until a key is pressed).
// Output goes to standard output, as DOS commands print.
#pragma once

#include <string>

class DosWorld;

struct Session {
    DosWorld* world = nullptr;
    bool echo = true;
    bool exit_requested = false;
    // Set by report_failure: a command said why it failed.
    bool failed = false;
    // And whether it failed for want of room ("Insufficient disk space"),
    // or for anything else.
    bool failed_for_room = false;
    bool failed_otherwise = false;
    // Nested interpreters and batch files, to refuse a runaway recursion.
    int depth = 0;
};

// Prints a line of text.
void print_line(const std::string& text);
// Prints the reason a command failed and remembers that it failed.
void report_failure(Session& session, const std::string& text);
// Holds a failure's message on the screen: "Press any key to continue . . ."
// and one key, when standard input is a terminal and a command failed;
// unless the program that ran it said in DFILL_NO_HOLD that it goes on
// without: ROOM, from a failure for want of room alone (dfill's fill,
// which passes the file over and goes on); ALL, from any failure (dfill
// under /A, with no one to press a key).
void hold_failure(Session& session);
