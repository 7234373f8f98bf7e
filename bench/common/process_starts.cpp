// Counting and timing process starts.
#include "process_starts.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

extern char** environ;

long long processes_created() {
    std::ifstream in("/proc/stat");
    std::string word;
    while (in >> word) {
        if (word == "processes") {
            long long count = -1;
            in >> count;
            return count;
        }
    }
    return -1;
}

RoundFigures start_times(const std::vector<std::string>& argv, int times) {
    RoundFigures figures;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (int i = 0; i < times; ++i) {
        auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            break;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        figures.add(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    posix_spawn_file_actions_destroy(&actions);
    return figures;
}
