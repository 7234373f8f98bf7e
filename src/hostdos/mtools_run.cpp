// Running the FAT tools as child processes: posix_spawn with an argument
// vector, standard input from /dev/null, output collected through a pipe,
// and an environment that points mtools at an empty configuration.
#include "hostdos/mtools_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostdos/host_process.h"

extern char** environ;

namespace {

// The environment for a tool: the process's own, with the mtools settings
// replaced so that neither ~/.mtoolsrc nor /etc/mtools.conf applies, and the
// C locale so that reports read the same everywhere.
std::vector<std::string> tool_environment() {
    static const char* const replaced[] = {
        "MTOOLSRC=", "MTOOLS_SKIP_CHECK=", "LC_ALL=", "LANG=", "LANGUAGE="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool skip = false;
        for (const char* prefix : replaced)
            if (std::strncmp(*e, prefix, std::strlen(prefix)) == 0)
                skip = true;
        if (!skip)
            env.push_back(*e);
    }
    env.push_back("MTOOLSRC=/dev/null");
    env.push_back("MTOOLS_SKIP_CHECK=1");
    env.push_back("LC_ALL=C");
    return env;
}

bool is_executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// fsck.fat lives in /usr/sbin, which an ordinary user's PATH may not hold.
std::string find_tool(const std::string& name) {
    std::string folders;
    if (const char* path = std::getenv("PATH"))
        folders = path;
    folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && is_executable_file(folder + "/" + name))
            return folder + "/" + name;
        start = end + 1;
    }
    return std::string();
}

}  // namespace

int run_fat_tool(const std::vector<std::string>& argv, std::string* output) {
    output->clear();
    std::string program = find_tool(argv.at(0));
    if (program.empty()) {
        *output = argv[0] + " is not installed";
        return -1;
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        *output = std::string("cannot run ") + argv[0] + ": " + std::strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);

    std::vector<std::string> env = tool_environment();
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        *output = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    char buffer[4096];
    while (true) {
        ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output->append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    return wait_for_exit_status(pid);
}

int make_blank_diskette(const std::string& path, std::uint32_t serial, std::string* message) {
    char serial_text[9];
    std::snprintf(serial_text, sizeof serial_text, "%08X", static_cast<unsigned>(serial));
    struct stat st;
    bool device = stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    std::vector<std::string> argv = {"mformat"};
    if (!device)
        argv.push_back("-C");
    for (const char* a :
         {"-i", path.c_str(), "-f", "1440", "-N", static_cast<const char*>(serial_text), "::"})
        argv.push_back(a);
    std::string output;
    int rc = run_fat_tool(argv, &output);
    if (rc != 0) {
        while (!output.empty() && output.back() == '\n') output.pop_back();
        *message = "Format failure on " + path + (output.empty() ? std::string() : ": " + output);
        return 1;
    }
    return 0;
}
