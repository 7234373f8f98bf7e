// Running host programs: the search along PATH, the start with posix_spawn
// (standard input and output arranged as asked), the collection of their
// output through a pipe, the start in the foreground with vfork and execve,
// and the wait.
#include "hostdos/host/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostdos/host/environment.h"

extern char** environ;

namespace {

bool is_executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::vector<char*> pointers_of(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

void read_all(int fd, std::string* out) {
    char buffer[4096];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        out->append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string find_host_program(const std::string& name, const std::string& more_folders,
                              bool tools_only) {
    if (name.empty() || name.find('/') != std::string::npos)
        return std::string();
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    if (!more_folders.empty())
        folders += ":" + more_folders;
    std::size_t position = 0;
    std::string folder;
    while (next_path_folder(folders, &position, &folder)) {
        if (folder.empty() && tools_only)
            continue;
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (is_executable_file(candidate))
            return candidate;
    }
    return std::string();
}

int run_host_program(const HostProgramRun& run) {
    int pipe_fds[2] = {-1, -1};
    if (run.output != nullptr) {
        run.output->clear();
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
            *run.output = "cannot run " + run.path + ": " + std::strerror(errno);
            return -1;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (run.input_from_null)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (run.output != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    }
    std::vector<char*> args = pointers_of(run.argv);
    std::vector<char*> envp;
    if (run.environment != nullptr)
        envp = pointers_of(*run.environment);
    std::fflush(stdout);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, run.path.c_str(), &actions, nullptr, args.data(),
                         run.environment != nullptr ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (run.output != nullptr) {
        close(pipe_fds[1]);
        if (rc == 0)
            read_all(pipe_fds[0], run.output);
        close(pipe_fds[0]);
        if (rc != 0)
            *run.output = "cannot run " + run.path + ": " + std::strerror(rc);
    }
    return rc == 0 ? wait_for_exit_status(pid) : -1;
}

// The program is started with vfork and execve rather than posix_spawn,
// which first asks for and resets, in the child, every one of the 64 signals
// (some 70 system calls for every command run, twice a file). Here the child
// puts back only SIGINT and SIGQUIT (ignored meanwhile in this process) and
// the signal mask; execve itself resets every handler this process has. All
// signals stay blocked until the call before execve: one that comes in
// between runs a handler of this process's in the child, and those only give
// the terminal back, which the parent takes again, or note that the terminal
// was resized.
int run_in_foreground(const std::string& path, const std::vector<std::string>& argv) {
    struct sigaction ignore, saved_int, saved_quit;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved_int);
    sigaction(SIGQUIT, &ignore, &saved_quit);

    std::vector<char*> args = pointers_of(argv);
    const char* program = path.c_str();
    struct sigaction by_default;
    std::memset(&by_default, 0, sizeof by_default);
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigset_t all, saved_mask;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved_mask);
    volatile int exec_error = 0;
    pid_t child = vfork();
    if (child == 0) {
        sigaction(SIGINT, &by_default, nullptr);
        sigaction(SIGQUIT, &by_default, nullptr);
        sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
        execve(program, args.data(), environ);
        exec_error = errno;
        _exit(127);
    }
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    int status = child > 0 ? wait_for_exit_status(child) : -1;
    if (exec_error != 0)
        status = -1;
    sigaction(SIGINT, &saved_int, nullptr);
    sigaction(SIGQUIT, &saved_quit, nullptr);
    return status;
}

int wait_for_exit_status(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}
