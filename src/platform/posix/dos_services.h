// Start-up of the DOS services on this host, and what they tell about
// themselves to the directory search.
#pragma once

#include <cstdint>
#include <string>

// Builds the DOS world of this process from its environment, the bundled
// commands folder and the host's current directory. Non-zero with a message
// when that cannot be done (a drive setting is unusable, or the current
// directory has no DOS form); the program then stops before using the screen.
int dos_services_start(std::string* message);
// How many times run_command has run a command so far.
std::uint64_t dos_commands_run();
