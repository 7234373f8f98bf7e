// The commands of the bundled program, each a function of the session and
// its arguments that returns the command's exit code (DOS's errorlevel).
// The interpreter's internal commands and the programs of Z: alike.
#pragma once

#include <string>

#include "commands/arguments.h"
#include "commands/session.h"

using CommandFunction = int (*)(Session& session, const CommandArgs& args);

// COMMAND.COM: "/C LINE" runs one line; without it, the interactive prompt.
int command_interpreter(Session& session, const CommandArgs& args);
int xcopy_command(Session& session, const CommandArgs& args);
int chkdsk_command(Session& session, const CommandArgs& args);
int pkzip_command(Session& session, const CommandArgs& args);
int dothework_command(Session& session, const CommandArgs& args);
int attrib_command(Session& session, const CommandArgs& args);
// PIECE SOURCE [TARGET] /P:n /L:bytes: one piece of a file too large for a diskette.
int piece_command(Session& session, const CommandArgs& args);

// Internal commands of the interpreter.
int dir_command(Session& session, const CommandArgs& args);
int copy_command(Session& session, const CommandArgs& args);
int erase_command(Session& session, const CommandArgs& args);
int cd_command(Session& session, const CommandArgs& args);
int type_command(Session& session, const CommandArgs& args);
int cls_command(Session& session, const CommandArgs& args);
int echo_command(Session& session, const CommandArgs& args);
int set_command(Session& session, const CommandArgs& args);
int ver_command(Session& session, const CommandArgs& args);
int exit_command(Session& session, const CommandArgs& args);
int rem_command(Session& session, const CommandArgs& args);
int pause_command(Session& session, const CommandArgs& args);
int ren_command(Session& session, const CommandArgs& args);
int md_command(Session& session, const CommandArgs& args);
int rd_command(Session& session, const CommandArgs& args);

// The program of Z: installed under this file name ("XCOPY.EXE", any
// case; the extension may be left off); null for any other name.
CommandFunction find_bundled_command(const std::string& file_name);
// The names the program is installed under in Z:.
extern const char* const bundled_command_names[7];
