// A command ended by a signal in the middle of a copy leaves nothing on the
// destination: neither the file written aside nor a partial copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "command_runner.h"

namespace {

// Large enough that the copy is still running when the test stops it; a
// hole, so it takes no room at the source.
constexpr off_t big_size = off_t(1) << 30;
constexpr int wait_ms = 10000;

// Starts COMMAND.COM /c line on the world with the usual signal actions and
// its output discarded; the child's id, or -1.
pid_t start_command(const CommandWorld& world, const std::string& line) {
    RunOptions options = world.options();
    std::vector<std::string> env_text;
    for (const auto& [name, value] : options.env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : env_text) envp.push_back(&text[0]);
    envp.push_back(nullptr);
    std::string program = command_com();
    std::string flag = "/c";
    std::string command_line = line;
    char* argv[] = {&program[0], &flag[0], &command_line[0], nullptr};
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(number, SIG_DFL);
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || chdir(options.cwd.c_str()) != 0)
        _exit(126);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
}

// Waits for the child, killing it after the timeout; its wait status.
int wait_for(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// Waits until a file whose name starts with prefix is made in the watched
// folder; its name, or "" after the timeout.
std::string wait_for_created(int watch_fd, const std::string& prefix) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "";
        pollfd ready{watch_fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        ssize_t got = read(watch_fd, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
            std::string name = event->len > 0 ? event->name : "";
            if (name.compare(0, prefix.size(), prefix) == 0)
                return name;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace

TEST(InterruptedCopy, SignalDuringXcopyLeavesNoPartialFile) {
    struct Row {
        const char* name;
        int signal_number;
    };
    const Row rows[] = {
        {"terminated", SIGTERM},
        {"interrupted (Ctrl-C)", SIGINT},
        {"hung up", SIGHUP},
        {"quit", SIGQUIT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommandWorld world;
        struct statvfs room;
        ASSERT_EQ(statvfs(world.dest().c_str(), &room), 0);
        if (static_cast<double>(room.f_bavail) * room.f_frsize < 4.0 * big_size)
            GTEST_SKIP() << "too little free space for the large copy";
        std::string big = world.source() + "/BIG.DAT";
        int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, big_size), 0);
        close(fd);

        int watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch_fd, 0);
        ASSERT_GE(inotify_add_watch(watch_fd, world.dest().c_str(), IN_CREATE), 0);
        pid_t pid = start_command(world, "xcopy D:BIG.DAT A:");
        ASSERT_GT(pid, 0);
        std::string aside = wait_for_created(watch_fd, ".dfill-");
        close(watch_fd);
        // Stopped at once, so the copy is surely unfinished when the signal
        // comes; the signal takes effect when it continues.
        kill(pid, SIGSTOP);
        struct stat info;
        bool unfinished = !aside.empty() && stat((world.dest() + "/" + aside).c_str(), &info) == 0;
        kill(pid, row.signal_number);
        kill(pid, SIGCONT);
        int status = wait_for(pid);
        ASSERT_TRUE(unfinished) << "no unfinished copy was seen in A:";
        ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
        EXPECT_EQ(WTERMSIG(status), row.signal_number);
        EXPECT_EQ(folder_names(world.dest()), std::vector<std::string>{});
        EXPECT_EQ(folder_names(world.root() + "/tmp"), std::vector<std::string>{});
    }
}
