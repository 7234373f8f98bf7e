// The removal of registered temporary paths when a signal ends the process,
// each case in a child process that registers, installs and is signalled;
// and the temporary files made and held through the same table.
#include "hostdos/host/temporary_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "file_io.h"
#include "temp_folder.h"

namespace {

struct Case {
    const char* name;
    int signal_number;
    bool ignored_at_start;  // the signal is ignored before the handler is installed
    bool unregister_file;   // the file is forgotten (as after a rename) before the signal
    bool ends_by_signal;
    bool file_left;
    bool folder_left;
};

// In a child: a scratch folder holding one file, both registered, then the
// signal. Its wait status.
int run_child(const TempFolder& root, const Case& c) {
    pid_t pid = fork();
    if (pid != 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
    std::string folder = root.path("scratch");
    std::string file = folder + "/work.zip";
    if (mkdir(folder.c_str(), 0700) != 0)
        _exit(2);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0)
        _exit(2);
    close(fd);
    signal(c.signal_number, c.ignored_at_start ? SIG_IGN : SIG_DFL);
    register_temporary_path(folder, true);
    register_temporary_path(file);
    if (c.unregister_file)
        unregister_temporary_path(file);
    remove_temporary_paths_on_signals();
    raise(c.signal_number);
    _exit(0);
}

}  // namespace

TEST(TemporaryFiles, SignalRemovesRegisteredPaths) {
    const Case cases[] = {
        {"terminate", SIGTERM, false, false, true, false, false},
        {"interrupt", SIGINT, false, false, true, false, false},
        {"hang up", SIGHUP, false, false, true, false, false},
        {"quit", SIGQUIT, false, false, true, false, false},
        {"renamed file is not removed, so its folder stays", SIGTERM, false, true, true, true,
         true},
        {"signal ignored at start stays ignored", SIGHUP, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root("dfill-temporary-files");
        ASSERT_TRUE(root.made());
        int status = run_child(root, c);
        if (c.ends_by_signal) {
            ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
            EXPECT_EQ(WTERMSIG(status), c.signal_number);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        EXPECT_EQ(file_exists(root.path("scratch/work.zip")), c.file_left);
        EXPECT_EQ(file_exists(root.path("scratch")), c.folder_left);
    }
}

// A file made by make_temporary_file is registered at once; a TemporaryFile
// removes its file when it goes, unless it was first released to a new
// holder.
TEST(TemporaryFiles, AHeldFileGoesWithItsHolderUnlessReleased) {
    TempFolder root("dfill-temporary-files");
    ASSERT_TRUE(root.made());
    std::string kept;
    std::string dropped;
    {
        TemporaryFile first;
        TemporaryFile second;
        int fd = make_temporary_file(root.path("first-XXXXXX"), &first.path);
        ASSERT_GE(fd, 0);
        close(fd);
        fd = make_temporary_file(root.path("second-XXXXXX"), &second.path);
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_NE(first.path, second.path);
        EXPECT_EQ(first.path.rfind(root.path("first-"), 0), 0u) << first.path;
        dropped = first.path;
        kept = second.release();
        EXPECT_TRUE(second.path.empty());
    }
    EXPECT_FALSE(file_exists(dropped));
    ASSERT_TRUE(file_exists(kept));
    // Still registered after its release: an ending signal would remove it.
    remove_temporary_paths();
    EXPECT_FALSE(file_exists(kept));
}
