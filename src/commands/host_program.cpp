// Host programs run by the interpreter: found along the host PATH, started
// with an argument vector (never through a shell), and waited for.
#include "commands/host_program.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostdos/host_process.h"

extern char** environ;

std::string find_on_host_path(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return std::string();
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string folder = list.substr(start, end - start);
        if (folder.empty())
            folder = ".";
        std::string candidate = folder + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

int run_host_program(const std::string& path, const std::vector<std::string>& argv) {
    std::vector<char*> vector;
    for (const std::string& arg : argv)
        vector.push_back(const_cast<char*>(arg.c_str()));
    vector.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, vector.data(), environ) != 0)
        return -1;
    return wait_for_exit_status(pid);
}
