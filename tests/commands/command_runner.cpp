// Running COMMAND.COM on scratch DOS worlds, and small helpers for the command tests.
#include "command_runner.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <utime.h>

#include <random>

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
    ProcessOptions process;
    process.cwd = options.cwd;
    process.clear_environment = true;
    process.env = options.env;
    process.input_from = ProcessInput::text;
    process.input = options.input;
    process.capture_errors = true;
    process.new_session = true;  // no controlling terminal: the commands must not wait for keys
    process.as_nobody = options.as_nobody;
    process.timeout_ms = options.timeout_ms;
    ProcessResult done = run_process(argv, process);
    RunResult result;
    result.status = done.status;
    result.output = std::move(done.output);
    return result;
}

std::string command_com() {
    return std::string(DFILL_Z_DIR) + "/COMMAND.COM";
}

CommandWorld::CommandWorld() : folder_("dfill-commands"), root_(folder_.root()) {
    chmod(root_.c_str(), 0755);
    for (const char* sub : {"/d", "/a", "/tmp", "/home", "/bin"})
        mkdir((root_ + sub).c_str(), 0777);
    chmod((root_ + "/tmp").c_str(), 01777);
    chmod(dest().c_str(), 0777);
}

CommandWorld::~CommandWorld() {
    // A test may have put a small file system on A:; the folder goes after.
    if (!root_.empty())
        umount(dest().c_str());
}

RunOptions CommandWorld::options() const {
    RunOptions options;
    options.cwd = source();
    options.env = {
        {"PATH", root_ + "/bin:/usr/bin:/bin"},
        {"HOME", root_ + "/home"},
        {"XDG_DATA_HOME", root_ + "/home"},
        {"TMPDIR", root_ + "/tmp"},
        {"TZ", "UTC"},
        {"DFILL_DRIVE_A", dest()},
        {"DFILL_DRIVE_D", source()},
    };
    for (const auto& [name, value] : env) options.env[name] = value;
    return options;
}

RunResult CommandWorld::run(const std::string& line, const std::string& input) {
    RunOptions o = options();
    o.input = input;
    return run_with(line, o);
}

RunResult CommandWorld::run_with(const std::string& line, RunOptions options) {
    return run_program({command_com(), "/c", line}, options);
}

void set_mtime(const std::string& path, std::int64_t seconds) {
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    utime(path.c_str(), &times);
}

std::int64_t mtime_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : -1;
}

RunResult run_shell(const std::string& script) {
    RunOptions options;
    options.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
    return run_program({"/bin/sh", "-c", script}, options);
}

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

void expect_run(const RunResult& result, int status, const std::vector<const char*>& printed,
                const std::vector<const char*>& not_printed) {
    EXPECT_EQ(result.status, status) << result.output;
    for (const char* text : printed)
        EXPECT_TRUE(contains(result.output, text)) << "missing: " << text << "\n" << result.output;
    for (const char* text : not_printed)
        EXPECT_FALSE(contains(result.output, text)) << "unwanted: " << text << "\n"
                                                    << result.output;
}
