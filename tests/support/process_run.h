// Runs a program from an argument vector as a child process: its standard
// input from /dev/null, a given text or a file; what it writes captured,
// discarded or left on our own output; bounded in time; its status decoded.
#pragma once

#include <map>
#include <string>
#include <vector>

enum class ProcessInput {
    null_device,  // /dev/null
    text,         // ProcessOptions::input through a pipe, then its end
    file,         // the file named by ProcessOptions::input
};

enum class ProcessOutput {
    capture,  // standard output into ProcessResult::output
    discard,  // standard output to /dev/null
    inherit,  // our own standard output
};

struct ProcessOptions {
    std::string program;                     // what to execute; argv[0] when empty
    std::string cwd;                         // folder to start in; ours when empty
    bool clear_environment = false;          // start from an empty environment
    std::map<std::string, std::string> env;  // set over the (inherited) environment
    std::vector<std::string> unset;          // removed from the inherited environment
    ProcessInput input_from = ProcessInput::null_device;
    std::string input;  // the text or the file's path
    ProcessOutput output_to = ProcessOutput::capture;
    bool capture_errors = false;        // standard error joins the captured output
    bool capture_through_file = false;  // capture in a regular file, not a pipe
    bool new_session = false;           // setsid: no controlling terminal
    bool as_nobody = false;             // drop root to uid and gid 65534 first
    int timeout_ms = 60000;             // then killed; 0 waits for ever
};

struct ProcessResult {
    int status = -1;  // exit code; -1 when it did not exit by itself
    int signal = 0;   // the signal that ended it, 0 if none
    bool timed_out = false;
    bool input_refused = false;  // the child stopped reading before all its input came
    std::string output;
};

// The settings by which the user running the tests chooses their own DOS
// world: DFILL_DRIVE_A to DFILL_DRIVE_Z and COMSPEC. A run under test
// removes them from what it inherits and sets only the ones it means.
std::vector<std::string> user_dos_settings();

// A name without a slash is looked up in PATH. Exit code 127 when it cannot
// be executed, 126 when the folder or identity cannot be set.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const ProcessOptions& options = ProcessOptions());
