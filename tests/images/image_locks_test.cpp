// One writer at a time: processes that change one image, or one changer, at
// the same time lose nothing of each other's; a reader never sees a change
// half made; a change that cannot have the lock in time says the diskette
// is busy; a change that waited while the image was formatted afresh goes
// to the new image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

#include "hostdos/host/file_lock.h"
#include "hostdos/volumes/image_volume.h"
#include "image_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs body in a child process; its exit status (the body's result).
pid_t start_child(const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0)
        _exit(body());
    return child;
}

int wait_child(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string file_name(int process, int i) {
    return "P" + std::to_string(process) + "F" + std::to_string(i) + ".DAT";
}

std::size_t file_size(int process, int i) {
    return static_cast<std::size_t>(200 + 97 * i + 50 * process);
}

unsigned file_seed(int process, int i) {
    return static_cast<unsigned>(process * 1000 + i);
}

TEST(FileLock, SharedLocksGoTogetherAndAnExclusiveOneWaitsItsTime) {
    ScratchFolder folder;
    std::string path = folder.root() + "/file";
    write_host_file(path, "x");
    int a = open(path.c_str(), O_RDONLY);
    int b = open(path.c_str(), O_RDONLY);
    ASSERT_TRUE(lock_file(a, false, 50));
    EXPECT_TRUE(lock_file(b, false, 50));
    flock(b, LOCK_UN);
    auto start = Clock::now();
    EXPECT_FALSE(lock_file(b, true, 200));
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
    close(a);  // the lock goes with its descriptor
    EXPECT_TRUE(lock_file(b, true, 50));
    close(b);
}

TEST(ImageLocks, TwoProcessesStoringIntoOneImageLoseNothing) {
    ScratchFolder folder;
    std::string image = folder.root() + "/disk.img";
    make_test_diskette(image);
    const int per_process = 60;
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < per_process; ++i)
            write_host_file(folder.root() + "/" + file_name(p, i),
                            pattern_bytes(file_size(p, i), file_seed(p, i)));
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        children.push_back(start_child([&, p] {
            auto volume = make_image_volume(image);
            int failed = 0;
            for (int i = 0; i < per_process; ++i) {
                std::string message;
                std::string name = file_name(p, i);
                if (volume->store_file("\\", name, name, folder.root() + "/" + name, 0, &message) !=
                    0)
                    ++failed;
            }
            return failed;
        }));
    }
    for (pid_t child : children) EXPECT_EQ(wait_child(child), 0);
    std::string report;
    EXPECT_TRUE(fsck_clean(image, &report)) << report;
    ImageTree files = image_files(image);
    EXPECT_EQ(files.size(), 2u * per_process);
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < per_process; ++i) {
            SCOPED_TRACE(file_name(p, i));
            EXPECT_TRUE(files["\\" + file_name(p, i)] ==
                        pattern_bytes(file_size(p, i), file_seed(p, i)));
        }
}

TEST(ImageLocks, AReaderNeverSeesAChangeHalfMade) {
    ScratchFolder folder;
    std::string image = folder.root() + "/disk.img";
    make_test_diskette(image);
    const int count = 40;
    for (int i = 0; i < count; ++i)
        write_host_file(folder.root() + "/" + file_name(0, i),
                        pattern_bytes(file_size(0, i), file_seed(0, i)));
    pid_t writer = start_child([&] {
        auto volume = make_image_volume(image);
        int failed = 0;
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < count; ++i) {
                std::string message, name = file_name(0, i);
                if (volume->store_file("\\", name, name, folder.root() + "/" + name, 0, &message))
                    ++failed;
            }
        return failed;
    });
    // Meanwhile: every file listed reads back whole, every time.
    auto volume = make_image_volume(image);
    int readings = 0, wrong = 0;
    while (waitpid(writer, nullptr, WNOHANG) == 0 || readings == 0) {
        std::vector<DosEntry> entries;
        if (volume->list_directory("\\", &entries) != 0)
            ++wrong;
        for (const DosEntry& entry : entries) {
            int i = std::atoi(entry.dos_name.c_str() + 3);
            HostFile file;
            std::string message;
            if (volume->open_for_reading("\\" + entry.dos_name, &file, &message) != 0 ||
                read_file(file.path) != pattern_bytes(file_size(0, i), file_seed(0, i)))
                ++wrong;
        }
        ++readings;
    }
    EXPECT_EQ(wrong, 0) << "in " << readings << " readings";
    EXPECT_TRUE(fsck_clean(image));
}

TEST(ImageLocks, AChangeThatCannotHaveTheLockSaysTheDisketteIsBusy) {
    ScratchFolder folder;
    std::string image = folder.root() + "/disk.img";
    make_test_diskette(image);
    std::string source = folder.root() + "/source";
    write_host_file(source, "hello");
    int held = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // The holder is another process as far as the lock goes: another open.
    auto volume = make_image_volume(image);
    std::string message;
    auto start = Clock::now();
    EXPECT_EQ(volume->store_file("\\", "A.TXT", "a", source, 0, &message), dos_drive_busy);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(lock_wait_ms - 100));
    EXPECT_EQ(message.rfind("Not ready writing drive", 0), 0u) << message;
    EXPECT_NE(message.find("busy"), std::string::npos) << message;
    close(held);
    EXPECT_EQ(volume->store_file("\\", "A.TXT", "a", source, 0, &message), 0) << message;
    EXPECT_EQ(image_files(image)["\\A.TXT"], "hello");
}

TEST(ImageLocks, AChangeThatWaitedWhileTheImageWasFormattedGoesToTheNewImage) {
    ScratchFolder folder;
    std::string image = folder.root() + "/disk.img";
    std::string fresh = folder.root() + "/fresh.img";
    make_test_diskette(image);
    make_test_diskette(fresh);
    std::string source = folder.root() + "/source";
    write_host_file(source, "after the format");
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t formatter = start_child([&] {
        int held = open(image.c_str(), O_RDONLY);
        flock(held, LOCK_EX);
        char ready = 1;
        if (write(pipe_fds[1], &ready, 1) != 1)
            return 1;
        usleep(300 * 1000);
        // As format_image does: the new diskette renamed over the old one,
        // whose lock goes only after that.
        int rc = rename(fresh.c_str(), image.c_str());
        close(held);
        return rc == 0 ? 0 : 1;
    });
    char ready = 0;
    ASSERT_EQ(read(pipe_fds[0], &ready, 1), 1);
    auto volume = make_image_volume(image);
    std::string message;
    EXPECT_EQ(volume->store_file("\\", "A.TXT", "a", source, 0, &message), 0) << message;
    EXPECT_EQ(wait_child(formatter), 0);
    EXPECT_EQ(image_files(image)["\\A.TXT"], "after the format");
    EXPECT_TRUE(fsck_clean(image));
}

TEST(ChangerLocks, TwoProcessesPuttingBlanksInNeverMakeOneTwice) {
    ScratchFolder folder;
    std::string changer_folder = folder.root() + "/changer";
    const int per_process = 12;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        children.push_back(start_child([&] {
            auto changer = make_changer_volume(changer_folder);
            int failed = 0;
            for (int i = 0; i < per_process; ++i) {
                std::string inserted, message;
                if (changer_insert_blank(changer.get(), &inserted, &message) != 0)
                    ++failed;
            }
            return failed;
        }));
    }
    for (pid_t child : children) EXPECT_EQ(wait_child(child), 0);
    std::set<std::uint32_t> serials;
    for (int n = 1; n <= 2 * per_process + 1; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/DISK%03d.IMG", n);
        SCOPED_TRACE(name);
        ASSERT_TRUE(file_exists(changer_folder + name));
        EXPECT_TRUE(fsck_clean(changer_folder + name));
        auto volume = make_image_volume(changer_folder + name);
        std::string label;
        std::uint32_t serial = 0;
        ASSERT_EQ(volume->label(&label, &serial), 0);
        serials.insert(serial);
    }
    EXPECT_EQ(serials.size(), 2u * per_process + 1);
    char extra[32];
    std::snprintf(extra, sizeof extra, "/DISK%03d.IMG", 2 * per_process + 2);
    EXPECT_FALSE(file_exists(changer_folder + extra));
}

TEST(ChangerLocks, AProcessWritingThroughTheChangerKeepsItsDisketteInTheDrive) {
    // A store through the changer holds the changer's shared lock: a blank
    // is put in only after it, so the file is on the diskette that was in
    // the drive when the store began, and the new diskette is blank.
    ScratchFolder folder;
    std::string changer_folder = folder.root() + "/changer";
    auto changer = make_changer_volume(changer_folder);
    std::string source = folder.root() + "/source";
    write_host_file(source, pattern_bytes(600000, 1));
    pid_t inserter = start_child([&] {
        auto other = make_changer_volume(changer_folder);
        int failed = 0;
        for (int i = 0; i < 5; ++i) {
            std::string inserted, message;
            if (changer_insert_blank(other.get(), &inserted, &message) != 0)
                ++failed;
        }
        return failed;
    });
    int stored = 0;
    for (int i = 0; i < 20; ++i) {
        std::string message, name = "F" + std::to_string(i) + ".DAT";
        if (changer->store_file("\\", name, name, source, 0, &message) == 0)
            ++stored;
    }
    EXPECT_EQ(wait_child(inserter), 0);
    int found = 0;
    for (int n = 1; n <= 6; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/DISK%03d.IMG", n);
        std::string image = changer_folder + name;
        EXPECT_TRUE(fsck_clean(image)) << name;
        for (const auto& [path, bytes] : image_files(image)) {
            EXPECT_TRUE(bytes == pattern_bytes(600000, 1)) << name << path;
            ++found;
        }
    }
    EXPECT_EQ(found, stored);
}

}  // namespace
