// Running a program as a child process and collecting what it writes.
#include "process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> environment_for(const ProcessOptions& options) {
    std::map<std::string, std::string> env;
    if (!options.clear_environment) {
        for (char** entry = environ; entry && *entry; ++entry) {
            const char* equals = std::strchr(*entry, '=');
            if (equals)
                env[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
        }
        for (const std::string& name : options.unset) env.erase(name);
    }
    for (const auto& [name, value] : options.env) env[name] = value;
    return env;
}

// The file a program name stands for: itself when it has a slash, else the
// first executable of that name in the child's PATH.
std::string resolve(const std::string& name, const std::map<std::string, std::string>& env) {
    if (name.find('/') != std::string::npos)
        return name;
    auto path = env.find("PATH");
    std::string folders = path != env.end() ? path->second : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t colon = folders.find(':', start);
        if (colon == std::string::npos)
            colon = folders.size();
        std::string folder = folders.substr(start, colon - start);
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = colon + 1;
    }
    return name;
}

int milliseconds_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

void close_if_open(int* fd) {
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// Feeds the input and reads the output until both ends are done or the
// deadline passes; false when it passed.
bool exchange(int in_fd, const std::string& input, int out_fd, std::string* output, bool bounded,
              Clock::time_point deadline, bool* refused) {
    std::size_t written = 0;
    if (in_fd >= 0 && input.empty())
        close_if_open(&in_fd);
    while (in_fd >= 0 || out_fd >= 0) {
        pollfd fds[2];
        nfds_t count = 0;
        if (in_fd >= 0)
            fds[count++] = {in_fd, POLLOUT, 0};
        if (out_fd >= 0)
            fds[count++] = {out_fd, POLLIN, 0};
        int wait = bounded ? milliseconds_until(deadline) : -1;
        if (bounded && wait == 0) {
            close_if_open(&in_fd);
            return false;
        }
        int ready = poll(fds, count, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == in_fd) {
                ssize_t n = write(in_fd, input.data() + written, input.size() - written);
                if (n > 0)
                    written += static_cast<std::size_t>(n);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    *refused = true;
                if (n < 0 || written == input.size())
                    close_if_open(&in_fd);
            } else {
                char buffer[65536];
                ssize_t n = read(out_fd, buffer, sizeof buffer);
                if (n > 0)
                    output->append(buffer, static_cast<std::size_t>(n));
                else if (n == 0 || errno != EINTR)
                    out_fd = -1;  // closed by the caller
            }
        }
    }
    return true;
}

// Waits for the child, killing it at the deadline; its wait status.
int wait_for(pid_t pid, bool bounded, Clock::time_point deadline, bool* killed) {
    int status = 0;
    if (!bounded) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }
    while (true) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return status;
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            *killed = true;
            waitpid(pid, &status, 0);
            return status;
        }
        struct timespec pause = {0, 2 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

std::string file_text(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    if (argv.empty())
        return result;
    std::map<std::string, std::string> env = environment_for(options);
    std::string program = resolve(options.program.empty() ? argv[0] : options.program, env);

    // Everything the child needs is made before fork.
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (std::string& e : env_text) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (std::string& a : argv_copy) args.push_back(&a[0]);
    args.push_back(nullptr);

    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
    int in_fd = -1, out_fd = -1;
    bool capture = options.output_to == ProcessOutput::capture;
    if (options.input_from == ProcessInput::text && pipe(in_pipe) != 0)
        return result;
    if (options.input_from == ProcessInput::file)
        in_fd = open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
    else if (options.input_from == ProcessInput::null_device)
        in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (capture && options.capture_through_file) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dfill-output-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        out_fd = mkstemp(name.data());
        if (out_fd >= 0)
            unlink(name.data());
    } else if (capture) {
        if (pipe(out_pipe) != 0) {
            close_if_open(&in_fd);
            close_if_open(&in_pipe[0]);
            close_if_open(&in_pipe[1]);
            return result;
        }
        out_fd = out_pipe[1];
    } else if (options.output_to == ProcessOutput::discard) {
        out_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    if (options.input_from == ProcessInput::text)
        in_fd = in_pipe[0];

    pid_t pid = fork();
    if (pid == 0) {
        if (in_fd >= 0)
            dup2(in_fd, 0);
        if (out_fd >= 0) {
            dup2(out_fd, 1);
            if (capture && options.capture_errors)
                dup2(out_fd, 2);
        }
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], in_fd, out_fd})
            if (fd > 2)
                close(fd);
        if (options.new_session)
            setsid();
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        if (options.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        execve(program.c_str(), args.data(), envp.data());
        _exit(127);
    }

    bool bounded = options.timeout_ms > 0;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeout_ms);
    if (options.input_from != ProcessInput::text)
        close_if_open(&in_fd);
    else
        close_if_open(&in_pipe[0]);
    bool through_file = capture && options.capture_through_file;
    if (!through_file)
        close_if_open(&out_fd);
    if (pid < 0) {
        close_if_open(&in_pipe[1]);
        close_if_open(&out_pipe[0]);
        close_if_open(&out_fd);
        return result;
    }
    // A child that stops reading its input must not end this process.
    signal(SIGPIPE, SIG_IGN);
    bool in_time = exchange(in_pipe[1], options.input, capture && !through_file ? out_pipe[0] : -1,
                            &result.output, bounded, deadline, &result.input_refused);
    in_pipe[1] = -1;
    bool killed = false;
    if (!in_time) {
        kill(pid, SIGKILL);
        killed = true;
    }
    int status = wait_for(pid, bounded, deadline, &killed);
    close_if_open(&out_pipe[0]);
    if (through_file) {
        result.output = file_text(out_fd);
        close_if_open(&out_fd);
    }
    result.timed_out = killed;
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::string> user_dos_settings() {
    std::vector<std::string> names;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        names.push_back(std::string("DFILL_DRIVE_") + letter);
    names.push_back("COMSPEC");
    return names;
}
