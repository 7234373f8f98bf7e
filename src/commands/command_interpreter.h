// The command interpreter: one line at a time, its internal commands, and
// the search for everything else as .COM, .EXE or .BAT in the current folder
// and along the DOS PATH, then as a host program along the host PATH.
#pragma once

#include <string>

#include "commands/session.h"

// Runs one command line; its exit code.
int run_command_line(Session& session, const std::string& line);
// The prompt's text: "C:\WORK>".
std::string prompt_text(Session& session);
