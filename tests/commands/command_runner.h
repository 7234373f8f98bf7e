// Runs the bundled COMMAND.COM of this build on a temporary DOS world: a
// scratch folder whose subfolders are mapped to drives, the output and exit
// code captured, the keys given as standard input, every run bounded in time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "file_io.h"
#include "process_run.h"
#include "temp_folder.h"

struct RunResult {
    int status = -1;     // exit code; -1 when it had to be killed
    std::string output;  // standard output and standard error together
};

struct RunOptions {
    std::string cwd;                         // host folder to start in
    std::map<std::string, std::string> env;  // the whole environment
    std::string input;                       // standard input, then its end
    bool as_nobody = false;                  // drop root to uid 65534 first
    int timeout_ms = 20000;
};

// argv[0] is the program path.
RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options);

// A scratch folder with drive folders inside: D: (the current drive, the
// sources) and A: (the destination) unless a test maps them otherwise.
class CommandWorld {
   public:
    CommandWorld();
    ~CommandWorld();
    CommandWorld(const CommandWorld&) = delete;
    CommandWorld& operator=(const CommandWorld&) = delete;

    const std::string& root() const { return root_; }
    std::string source() const { return root_ + "/d"; }
    std::string dest() const { return root_ + "/a"; }

    // COMMAND.COM /c line, in the source folder (drive D:).
    RunResult run(const std::string& line, const std::string& input = std::string());
    RunResult run_with(const std::string& line, RunOptions options);
    RunOptions options() const;

    std::map<std::string, std::string> env;  // added to the base environment

   private:
    TempFolder folder_;
    std::string root_;
};

std::string command_com();
void set_mtime(const std::string& path, std::int64_t seconds);
std::int64_t mtime_of(const std::string& path);
// Runs a host command line through /bin/sh for test set-up and checks (never
// the code under test); its exit status and output.
RunResult run_shell(const std::string& script);
bool contains(const std::string& text, const std::string& piece);
// Expects the run's exit status, each of printed in its output and none of
// not_printed.
void expect_run(const RunResult& result, int status, const std::vector<const char*>& printed,
                const std::vector<const char*>& not_printed = {});
