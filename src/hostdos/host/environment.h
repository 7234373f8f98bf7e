// Looking a variable up in an environment: the process's own, or one a test
// or a caller sets up, so that what depends on the environment can be given
// another; and the folders of a search list such as PATH.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Looks a variable up in an environment; false when it is not set.
using EnvironmentLookup = std::function<bool(const std::string& name, std::string* value)>;

// The real process environment.
EnvironmentLookup process_environment();

// The folder of a colon-separated search list (PATH) that starts at
// *position, and *position moved to the next one; an empty entry gives an
// empty folder. False once the list is done (*position past its end), so
// that a search may stop at any folder and go on from there later.
bool next_path_folder(const std::string& list, std::size_t* position, std::string* folder);
