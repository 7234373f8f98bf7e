// Host paths of temporary files and folders that must not outlive the
// process: noted while they exist, so that a signal that ends the process
// (an interrupted copy, say) removes them instead of leaving partial files;
// the making of such a file, and a file removed when its holder goes.
#pragma once

#include <string>

// The host folder for temporary files: TMPDIR, else /tmp.
std::string temporary_folder();
// Makes a new, empty file from pattern (a host path ending in XXXXXX, as
// mkstemp takes it) and registers it at once. Its descriptor, open for
// reading and writing, with *path the file made; -1 with errno set when no
// file could be made.
int make_temporary_file(const std::string& pattern, std::string* path);
// Removes a registered file and forgets it.
void remove_temporary_file(const std::string& path);

// A registered temporary file, removed when this goes unless it was
// released first: whoever takes the path then removes it, and it stays
// registered until then.
struct TemporaryFile {
    std::string path;  // empty when it holds none
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();
    std::string release();
};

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
