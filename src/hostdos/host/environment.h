// Looking a variable up in an environment: the process's own, or one a test
// or a caller sets up, so that what depends on the environment can be given
// another.
#pragma once

#include <functional>
#include <string>

// Looks a variable up in an environment; false when it is not set.
using EnvironmentLookup = std::function<bool(const std::string& name, std::string* value)>;

// The real process environment.
EnvironmentLookup process_environment();
