// Host programs that this process runs: found along the host PATH (and
// folders of the caller's), started with an argument vector and never a
// shell, and waited for. One unit for the interpreter's host programs, the
// FAT tools and the command interpreter that the DOS services run.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The path of the program of this name along the host PATH, then along
// `more_folders` (separated by colons): the first regular file the user may
// execute. An empty entry is the current folder, as for a shell, unless
// tools_only: the tools this world runs itself never come from where the
// user happens to be. Empty when there is none, or when the name holds a
// slash.
std::string find_host_program(const std::string& name, const std::string& more_folders = "",
                              bool tools_only = false);

struct HostProgramRun {
    std::string path;               // what to execute
    std::vector<std::string> argv;  // argv[0] included
    // The environment: null for this process's own.
    const std::vector<std::string>* environment = nullptr;
    bool input_from_null = false;  // standard input from /dev/null, so it can never ask
    // When set, what the program writes to standard output and standard
    // error is collected here instead of going to ours.
    std::string* output = nullptr;
};

// Runs the program and waits for it: its exit status, 128 + N when signal
// N ended it, or -1 when it could not be started (with the reason in
// *output when collected).
int run_host_program(const HostProgramRun& run);

// Runs the program with the arguments, in this process's environment and
// on its standard input and output, and waits for it, as system(3) does:
// Ctrl-C and Ctrl-\ reach the program, not this process, while it runs. Its
// exit status, 128 + N when signal N ended it, or -1 when it could not be
// started. The DOS services run every command so, twice for a file copied:
// the start is made as cheap as it can be.
int run_in_foreground(const std::string& path, const std::vector<std::string>& argv);

// Waits for the child to end (through interruptions by signals): its exit
// status, 128 + N when signal N ended it, or -1 when it cannot be waited for.
int wait_for_exit_status(pid_t child);
