// Process running, scratch folders and file helpers for the command tests.
#include "command_runner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <algorithm>
#include <unistd.h>
#include <utime.h>

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0)
        return result;
    std::vector<std::string> env_text;
    for (const auto& [name, value] : options.env)
        env_text.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (std::string& e : env_text)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (std::string& a : argv_copy)
        args.push_back(&a[0]);
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        close(in_pipe[0]);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        setsid();  // no controlling terminal: the commands must not wait for keys
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        if (options.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    if (!options.input.empty()) {
        ssize_t ignored = write(in_pipe[1], options.input.data(), options.input.size());
        (void)ignored;
    }
    close(in_pipe[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
    bool killed = false;
    for (;;) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{out_pipe[0], POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string command_com() { return std::string(DFILL_Z_DIR) + "/COMMAND.COM"; }

CommandWorld::CommandWorld() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/dfill-commands-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr)
        root_ = buffer.data();
    chmod(root_.c_str(), 0755);
    for (const char* sub : {"/d", "/a", "/tmp", "/home", "/bin"})
        mkdir((root_ + sub).c_str(), 0777);
    chmod((root_ + "/tmp").c_str(), 01777);
    chmod(dest().c_str(), 0777);
}

CommandWorld::~CommandWorld() {
    if (root_.empty())
        return;
    run_shell("umount '" + root_ + "/a' 2>/dev/null; chmod -R u+rwx '" + root_ + "'; rm -rf '" + root_ + "'");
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
    for (const auto& [name, value] : env)
        options.env[name] = value;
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

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool file_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> folder_names(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* item = readdir(dir)) {
            std::string name = item->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void set_mtime(const std::string& path, std::int64_t seconds) {
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    utime(path.c_str(), &times);
}

std::int64_t mtime_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : -1;
}

std::string random_bytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xff);
    return bytes;
}

RunResult run_shell(const std::string& script) {
    RunOptions options;
    options.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
    return run_program({"/bin/sh", "-c", script}, options);
}

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}
