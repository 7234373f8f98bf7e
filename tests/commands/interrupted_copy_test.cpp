// A command ended by a signal in the middle of a copy leaves nothing on the
// destination: neither the file written aside nor a partial copy. And a
// source that another program changes in the middle of its copy fails that
// copy, with nothing of it stored anywhere.
#include <dirent.h>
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
#include <fstream>
#include <thread>

#include "command_runner.h"

namespace {

// Large enough that the copy is still running when the test stops it; a
// hole, so it takes no room at the source.
constexpr off_t big_size = off_t(1) << 30;
constexpr int wait_ms = 10000;

// Starts COMMAND.COM /c line on the world with the usual signal actions and
// its output in the file output_path, or discarded; the child's id, or -1.
pid_t start_command(const CommandWorld& world, const std::string& line,
                    const std::string& output_path = std::string()) {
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
    int out_fd = output_path.empty()
                     ? null_fd
                     : open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_fd < 0 || out_fd < 0 || chdir(options.cwd.c_str()) != 0)
        _exit(126);
    dup2(null_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(out_fd, STDERR_FILENO);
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

namespace {

// Whether the stopped child has path open at an offset strictly inside its
// size bytes: its reading of the file has begun and not ended.
bool reading_in_the_middle(pid_t pid, const std::string& path, off_t size) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr)
        return false;
    bool inside = false;
    while (dirent* entry = readdir(dir)) {
        char target[4096];
        ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != path)
            continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry->d_name);
        std::string field;
        long long pos = -1;
        while (info >> field)
            if (field == "pos:" && info >> pos)
                break;
        inside = inside || (pos > 0 && pos < size);
    }
    closedir(dir);
    return inside;
}

// Stops the child in the middle of its reading of path: after each read of
// it (inotify's IN_ACCESS on watch_fd) the child is stopped and looked at,
// and let go on until a read leaves it inside the file. True once it is
// stopped there; false when it ended or the time ran out first.
bool stop_in_the_middle_of_reading(pid_t pid, int watch_fd, const std::string& path, off_t size) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    alignas(inotify_event) char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watch_fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        while (read(watch_fd, buffer, sizeof buffer) > 0) {
        }
        kill(pid, SIGSTOP);
        int status = 0;
        if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status))
            return false;
        if (reading_in_the_middle(pid, path, size))
            return true;
        kill(pid, SIGCONT);
    }
    return false;
}

enum class Change { RewrittenInPlace, Grown, ReplacedByRename };

// What another program does to the file while the copy reads it.
void change_file(const std::string& path, off_t size, Change how) {
    switch (how) {
        case Change::RewrittenInPlace: {
            int fd = open(path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(pwrite(fd, "rewritten", 9, size / 2), 9);
            close(fd);
            break;
        }
        case Change::Grown: {
            int fd = open(path.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, "grown\r\n", 7), 7);
            close(fd);
            break;
        }
        case Change::ReplacedByRename:
            ASSERT_TRUE(write_file(path + ".new", "a new file\r\n"));
            ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
            break;
    }
}

// Large enough that the copy is surely caught in the middle; a hole, so it
// takes no room at the source.
constexpr off_t changing_size = off_t(128) << 20;

enum class Dest { HostFolder, Image };

struct ChangedCase {
    const char* name;
    const char* line;
    Dest dest;
    Change change;
    const char* before = nullptr;  // a line run first: the archive as it was
    bool self_extracting = false;  // A:BIG.ZIP is one, which libzip updates
};

// What the destination holds, read by the tools: a host folder's names and
// bytes; an image's files, their bytes, and fsck.fat's verdict and counts.
std::string destination_state(const CommandWorld& world, Dest dest) {
    if (dest == Dest::HostFolder) {
        std::string state;
        for (const std::string& name : folder_names(world.dest()))
            state += name + ": " + read_file(world.dest() + "/" + name) + "\n";
        return state;
    }
    std::string image = world.root() + "/b.img";
    return run_shell("mdir -a -b -i '" + image + "' :: && for f in $(mdir -a -b -i '" + image +
                     "' ::); do mtype -i '" + image + "' \"$f\" | sha256sum; done; fsck.fat -n '" +
                     image + "'")
        .output;
}

}  // namespace

TEST(ChangedWhileCopied, ASourceChangedDuringItsCopyIsNotStored) {
    const ChangedCase cases[] = {
        {"xcopy, rewritten in place", "xcopy D:BIG.DAT A:", Dest::HostFolder,
         Change::RewrittenInPlace},
        {"copy, grown", "copy D:BIG.DAT A:", Dest::HostFolder, Change::Grown},
        {"xcopy, another file renamed over it", "xcopy D:BIG.DAT A:", Dest::HostFolder,
         Change::ReplacedByRename},
        {"pkzip, rewritten in place", "pkzip -a A:BIG  D:\\BIG.DAT ", Dest::HostFolder,
         Change::RewrittenInPlace, "pkzip -a A:BIG  D:\\SMALL.TXT "},
        {"pkzip through libzip, rewritten in place", "pkzip -a A:BIG  D:\\BIG.DAT ",
         Dest::HostFolder, Change::RewrittenInPlace, nullptr, true},
        {"xcopy to an image, rewritten in place", "xcopy D:BIG.DAT B:", Dest::Image,
         Change::RewrittenInPlace},
        {"copy to an image, grown", "copy D:BIG.DAT B:", Dest::Image, Change::Grown},
        {"pkzip to an image, grown", "pkzip -a B:BIG  D:\\BIG.DAT ", Dest::Image, Change::Grown,
         "pkzip -a B:BIG  D:\\SMALL.TXT "},
    };
    for (const ChangedCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommandWorld world;
        struct statvfs room;
        ASSERT_EQ(statvfs(world.dest().c_str(), &room), 0);
        if (static_cast<double>(room.f_bavail) * room.f_frsize < 8.0 * changing_size)
            GTEST_SKIP() << "too little free space for the large copy";
        std::string image = world.root() + "/b.img";
        world.env["DFILL_DRIVE_B"] = image;
        // A FAT16 image larger than the file, so that its copy is read and
        // written in many pieces, as a host folder's is.
        RunResult made = run_shell("truncate -s 160M '" + image + "' && mformat -i '" + image +
                                   "' -h 64 -s 32 -t 160 ::");
        ASSERT_EQ(made.status, 0) << made.output;
        ASSERT_TRUE(write_file(world.source() + "/SMALL.TXT", "small\r\n"));
        if (c.self_extracting) {
            RunResult sfx =
                run_shell("cd '" + world.dest() + "' && zip -q in.zip ../d/SMALL.TXT &&" +
                          " { printf '#!/bin/sh\\nexit 0\\n'; cat in.zip; } > BIG.ZIP" +
                          " && zip -q -A BIG.ZIP && rm in.zip");
            ASSERT_EQ(sfx.status, 0) << sfx.output;
        }
        if (c.before != nullptr) {
            RunResult before = world.run(c.before);
            ASSERT_EQ(before.status, 0) << before.output;
        }
        std::string big = world.source() + "/BIG.DAT";
        int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, changing_size), 0);
        close(fd);
        // Long before the copy, so that a write in place changes its time.
        set_mtime(big, 1000000000);
        std::string state = destination_state(world, c.dest);

        int watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch_fd, 0);
        ASSERT_GE(inotify_add_watch(watch_fd, big.c_str(), IN_ACCESS), 0);
        std::string output_path = world.root() + "/output";
        pid_t pid = start_command(world, c.line, output_path);
        ASSERT_GT(pid, 0);
        bool caught = stop_in_the_middle_of_reading(pid, watch_fd, big, changing_size);
        close(watch_fd);
        if (caught)
            change_file(big, changing_size, c.change);
        kill(pid, SIGCONT);
        int status = wait_for(pid);
        std::string output = read_file(output_path);
        ASSERT_TRUE(caught) << "the copy was not caught in the middle of its reading\n" << output;
        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
        EXPECT_NE(WEXITSTATUS(status), 0) << output;
        EXPECT_TRUE(contains(output, "File changed while being read")) << output;
        EXPECT_EQ(destination_state(world, c.dest), state);
        EXPECT_EQ(folder_names(world.root() + "/tmp"), std::vector<std::string>{});
    }
}
