// Host paths of temporary files and folders that must not outlive the
// process: noted while they exist, so that a signal that ends the process
// (an interrupted copy, say) removes them instead of leaving partial files.
#pragma once

#include <string>

// Notes a temporary host file, or a scratch folder (removed once empty, after
// the files), to remove if a signal ends the process. False when the path
// does not fit the fixed table: it is then removed only the ordinary way.
bool register_temporary_path(const std::string& path, bool folder = false);
// Forgets a path once it is renamed or removed; unknown paths are ignored.
void unregister_temporary_path(const std::string& path);
// Removes every registered path: files first, then folders. Safe to call
// from a signal handler.
void remove_temporary_paths();
// Installs a handler for SIGINT, SIGTERM, SIGHUP and SIGQUIT that removes the
// registered paths and then ends the process by the same signal, so its exit
// status still shows the signal. A signal ignored at start stays ignored.
void remove_temporary_paths_on_signals();
