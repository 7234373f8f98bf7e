// Running a host program: spawned with an argument vector (never through a
// shell), the environment passed on unchanged, waited for.
#pragma once

#include <string>
#include <vector>

// Runs the program at path (or, when path has no slash, the first of that
// name along the host PATH) with argv; its exit status, 128+N for a signal,
// or -1 when it could not be started.
int run_host_program(const std::string& path, const std::vector<std::string>& argv);
// The program's path along the host PATH, or empty when there is none.
std::string find_on_host_path(const std::string& name);
