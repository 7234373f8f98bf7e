// Whole runs of the real program in a pseudo-terminal to a host folder as
// A:, with the bundled commands doing the work: every file arrives once and
// byte for byte (as itself, or in the archive of its base name under /Z),
// each copy is read back, the walker lists what was copied, and the menu's
// shell and erase entries work through the interpreter.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "end_to_end_test.h"
#include "file_io.h"
#include "process_run.h"
#include "pty_session.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs a checking program (unzip) with an argument vector; its status and output.
int run_checker(const std::vector<std::string>& argv, std::string* output) {
    ProcessResult result = run_process(argv);
    *output = std::move(result.output);
    return result.status;
}

class CommandsRun : public EndToEndTest {
   protected:
    CommandsRun() : EndToEndTest("dfill_commands_run", {"work", "a", "home", "data", "tmp"}) {}
    void TearDown() override {
        session_.reset();
        umount((root_ / "a").c_str());
        EndToEndTest::TearDown();
    }

    void write_source(const std::string& name, std::size_t size, unsigned seed) {
        std::mt19937 generator(seed);
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>('a' + generator() % 26);
        std::ofstream(root_ / "work" / name, std::ios::binary) << bytes;
    }

    PtySession& run(const std::vector<std::string>& args) {
        PtyOptions o;
        o.argv = {DFILL_BIN};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.cwd = (root_ / "work").string();
        o.env_set = {{"DFILL_DRIVE_A", (root_ / "a").string()},
                     {"DFILL_DRIVE_D", (root_ / "work").string()},
                     {"HOME", (root_ / "home").string()},
                     {"XDG_DATA_HOME", (root_ / "data").string()},
                     {"TMPDIR", (root_ / "tmp").string()},
                     {"PATH", "/usr/bin:/bin"},
                     {"TERM", "xterm"}};
        o.env_unset = user_dos_settings();
        session_ = std::make_unique<PtySession>();
        EXPECT_TRUE(session_->start(o));
        return *session_;
    }

    // Puts a 68 KB tmpfs on A: so that not every file fits (root only).
    bool small_destination() {
        return geteuid() == 0 && mount("tmpfs", (root_ / "a").c_str(), "tmpfs", 0, "size=68k") == 0;
    }
};

// The menus discard keys typed before they are complete, so their keys are
// pressed until the program answers (press_until). Other questions keep keys
// typed ahead: their answer is sent once the screen has been quiet for a
// moment, when the program waits for it.
void answer(PtySession& s, const std::string& keys) {
    s.settle(150);
    s.send(keys);
}

// Files of the run: two share a base name, one is an archive already, one
// has no extension, one has a long host name (and so an alias).
const std::map<std::string, std::size_t> run_files = {
    {"REPORT.TXT", 30000}, {"REPORT.DOC", 12000},    {"DATA.ZIP", 9000},
    {"README", 700},       {"long name.text", 4000},
};

TEST_F(CommandsRun, EveryFileArrivesOnceAndIsReadBack) {
    for (bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "with /Z" : "plain");
        fs::remove_all(root_ / "a");
        fs::create_directories(root_ / "a");
        unsigned seed = 1;
        for (const auto& [name, size] : run_files) write_source(name, size, seed++);
        std::vector<std::string> args = {"*.*", "a:"};
        if (archive)
            args.push_back("/z");
        PtySession& s = run(args);
        ASSERT_TRUE(s.wait_for_text("q.  quit this program")) << s.screen();
        ASSERT_TRUE(s.press_until("a", "Checking free space")) << s.screen();
        // Once everything is copied the run ends by itself.
        ASSERT_EQ(s.wait_exit(60000), 0) << s.screen();
        const std::string& said = s.transcript();
        EXPECT_EQ(said.find("Bad command or file name"), std::string::npos) << said;
        EXPECT_EQ(said.find("File not found"), std::string::npos) << said;
        EXPECT_EQ(said.find("Press any key"), std::string::npos) << said;

        if (!archive) {
            // A long name lands under its DOS name, its alias in the source
            // folder: LON~xxxx.TEX.
            std::vector<std::string> on_a = folder_names_but_record(root_ / "a");
            ASSERT_EQ(on_a.size(), run_files.size()) << ::testing::PrintToString(on_a);
            for (const auto& [name, size] : run_files) {
                std::string landed = name;
                if (name.find(' ') != std::string::npos) {
                    auto alias = std::find_if(on_a.begin(), on_a.end(), [](const std::string& n) {
                        return n.size() == 12 && n.compare(0, 4, "LON~") == 0 &&
                               n.compare(8, 4, ".TEX") == 0;
                    });
                    ASSERT_NE(alias, on_a.end()) << ::testing::PrintToString(on_a);
                    landed = *alias;
                }
                EXPECT_EQ(read_file(root_ / "a" / landed), read_file(root_ / "work" / name))
                    << name;
                EXPECT_NE(said.find("copy A:" + landed + " NUL"), std::string::npos) << landed;
            }
            EXPECT_NE(said.find("xcopy D:\\REPORT.TXT  A:"), std::string::npos);
            continue;
        }
        // Under /Z: one archive per base name, DATA.ZIP copied as it is.
        std::vector<std::string> on_a = folder_names_but_record(root_ / "a");
        ASSERT_EQ(on_a.size(), 4u) << ::testing::PrintToString(on_a);
        EXPECT_EQ(read_file(root_ / "a" / "DATA.ZIP"), read_file(root_ / "work" / "DATA.ZIP"));
        std::map<std::string, std::string> members;  // member name -> bytes
        for (const std::string& zip : on_a) {
            if (zip == "DATA.ZIP")
                continue;
            EXPECT_NE(said.find("copy A:" + zip + " NUL"), std::string::npos) << zip;
            std::string out;
            EXPECT_EQ(run_checker({"unzip", "-t", (root_ / "a" / zip).string()}, &out), 0) << out;
            ASSERT_EQ(run_checker({"unzip", "-Z1", (root_ / "a" / zip).string()}, &out), 0) << out;
            std::istringstream list(out);
            for (std::string member; std::getline(list, member);) {
                std::string bytes;
                run_checker({"unzip", "-p", (root_ / "a" / zip).string(), member}, &bytes);
                EXPECT_EQ(members.count(member), 0u) << member << " twice";
                members[member] = bytes;
                EXPECT_EQ(zip.substr(0, zip.find('.')), member.substr(0, member.find('.')));
            }
        }
        ASSERT_EQ(members.size(), 4u);
        EXPECT_EQ(members["REPORT.TXT"], read_file(root_ / "work" / "REPORT.TXT"));
        EXPECT_EQ(members["REPORT.DOC"], read_file(root_ / "work" / "REPORT.DOC"));
        EXPECT_EQ(members["README"], read_file(root_ / "work" / "README"));
        for (const auto& [member, bytes] : members) {
            if (member.find('~') != std::string::npos) {
                EXPECT_EQ(bytes, read_file(root_ / "work" / "long name.text"));
            }
        }
    }
}

TEST_F(CommandsRun, WalkerListsWhatWasCopied) {
    if (!small_destination())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here";
    // Each file takes 8 of the 17 blocks, and A:'s record one: two fit, the
    // third waits.
    write_source("FIRST.TXT", 30000, 1);
    write_source("SECOND.TXT", 29000, 2);
    write_source("THIRD.TXT", 28000, 3);
    PtySession& s = run({"*.*", "a:"});
    ASSERT_TRUE(s.wait_for_text("q.  quit this program")) << s.screen();
    ASSERT_TRUE(s.press_until("a", "Checking free space")) << s.screen();
    ASSERT_TRUE(s.wait_for_text("There are yet 1 files (28000 bytes) left to copy")) << s.screen();
    EXPECT_EQ(folder_names_but_record(root_ / "a"),
              (std::vector<std::string>{"FIRST.TXT", "SECOND.TXT"}));
    // The menu drops keys typed while it is drawn: the key goes once it is.
    answer(s, "w");
    ASSERT_TRUE(s.wait_for_text("a.  Walk files that have been copied")) << s.screen();
    ASSERT_TRUE(s.press_until("a", "SECOND.TXT  29000 ...copied....")) << s.screen();
    std::string listing = s.screen();
    EXPECT_NE(listing.find("D:\\FIRST.TXT  30000 ...copied...."), std::string::npos) << listing;
    EXPECT_EQ(listing.find("THIRD.TXT"), std::string::npos) << listing;
    answer(s, "x");
    ASSERT_TRUE(s.wait_for_text("q.  Leave the walker")) << s.screen();
    answer(s, "q");
    ASSERT_TRUE(s.wait_for_text("q.  quit this program")) << s.screen();
    answer(s, "q");
    ASSERT_TRUE(s.wait_for_text("You are now in")) << s.screen();
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();
}

TEST_F(CommandsRun, ShellAndEraseFromTheMenu) {
    write_source("ONLY.TXT", 100, 1);
    for (const char* name : {"OLD1.TXT", "OLD2.TXT"}) std::ofstream(root_ / "a" / name) << name;
    PtySession& s = run({"*.*", "a:"});
    ASSERT_TRUE(s.wait_for_text("q.  quit this program")) << s.screen();

    // s: a prompt in the start folder; DIR runs; EXIT comes back to the menu.
    ASSERT_TRUE(s.press_until("s", "DOS doorway, type EXIT to return")) << s.screen();
    ASSERT_TRUE(s.wait_for_text("D:\\>")) << s.screen();
    answer(s, "dir a:\r");
    ASSERT_TRUE(s.wait_for_text("2 file(s)")) << s.screen();
    EXPECT_NE(s.screen().find("OLD1     TXT"), std::string::npos) << s.screen();
    answer(s, "exit\r");
    ASSERT_TRUE(s.wait_for_text("q.  quit this program")) << s.screen();

    // e: the question; N keeps the files, Y erases them.
    for (const char* reply : {"n", "y"}) {
        SCOPED_TRACE(reply);
        ASSERT_TRUE(s.press_until("e", "Are you sure (Y/N)?")) << s.screen();
        EXPECT_NE(s.screen().find("erase A:*.*"), std::string::npos) << s.screen();
        EXPECT_NE(s.screen().find("All files in directory will be deleted!"), std::string::npos);
        answer(s, reply);
        ASSERT_TRUE(s.wait_for_text("Hit a key")) << s.screen();
        s.settle();
        if (*reply == 'n')
            EXPECT_EQ(folder_names_but_record(root_ / "a"),
                      (std::vector<std::string>{"OLD1.TXT", "OLD2.TXT"}));
        else
            EXPECT_TRUE(folder_names_but_record(root_ / "a").empty());
        answer(s, " ");
        ASSERT_TRUE(s.wait_for_text("q.  quit this program")) << s.screen();
    }
    ASSERT_TRUE(s.press_until("q", "You are now in")) << s.screen();
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();
}

}  // namespace
