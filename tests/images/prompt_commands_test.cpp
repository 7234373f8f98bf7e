// The commands of the DOS prompt that change a drive's names and folders
// (REN, MD, RD, ATTRIB, output redirected with > and >>), and XCOPY and
// PKZIP into folders they make, run as the real programs on each kind of
// volume: a host folder, a diskette image and the changer. After each line
// the drive holds what the row says, as the host or mtools sees it, a
// diskette passes fsck.fat, and its record (a host folder's at its top) has
// exactly the lines the row names, each true to the file it names. Then XCOPY /S giving a tree back
// from each kind of drive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "hostdos/host/sha256.h"
#include "hostdos/records/record_file.h"
#include "image_test_support.h"
#include "process_run.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The kinds of drive every row runs on: H: a host folder, B: an image, A:
// the changer.
const char drives[] = {'H', 'B', 'A'};

// A host folder as the tests compare trees: "\\SUB\\" for a folder,
// "\\SUB\\A.TXT" for a file, names upper-cased as DOS shows them. The
// record at its top is no file of DOS's: it is looked at apart.
ImageTree host_tree(const std::string& root) {
    ImageTree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->path() == fs::path(root) / ".dfill-record.txt")
            continue;
        std::string path = "\\" + fs::relative(it->path(), root).string();
        for (char& c : path) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
        if (it->is_directory())
            tree[path + "\\"] = "<DIR>";
        else
            tree[path] = read_file(it->path().string());
    }
    return tree;
}

std::vector<std::string> paths_of(const ImageTree& tree) {
    std::vector<std::string> paths;
    for (const auto& item : tree) paths.push_back(item.first);
    return paths;
}

class PromptCommands : public ::testing::Test {
   public:
    void SetUp() override {
        src = folder.root() + "/src";
        host = folder.root() + "/host";
        image = folder.root() + "/B.IMG";
        stack = folder.root() + "/stack";
        ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
        write_host_file(src + "/top.txt", pattern_bytes(3000, 1));
        ASSERT_EQ(mkdir((src + "/SUB1").c_str(), 0755), 0);
        write_host_file(src + "/SUB1/r.txt", pattern_bytes(5000, 2));
        write_host_file(src + "/empty.txt", "");
    }

    void start_afresh() {
        for (const std::string& path : {host, stack}) {
            std::error_code ignored;
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
            fs::remove_all(path, ignored);
        }
        ASSERT_EQ(mkdir(host.c_str(), 0755), 0);
        unlink((image + ".TXT").c_str());
        make_test_diskette(image);
    }

    ProcessResult run(char drive, std::string line) {
        for (std::size_t at = line.find("X:"); at != std::string::npos; at = line.find("X:"))
            line[at] = drive;
        ProcessOptions options;
        options.program = std::string(DFILL_Z_DIR) + "/COMMAND.COM";
        options.cwd = src;
        options.unset = user_dos_settings();
        options.env = {{"DFILL_DRIVE_D", src},
                       {"DFILL_DRIVE_H", host},
                       {"DFILL_DRIVE_B", image},
                       {"DFILL_DRIVE_A", "changer:" + stack},
                       {"XDG_DATA_HOME", folder.root() + "/data"},
                       {"HOME", folder.root() + "/home"}};
        options.capture_errors = true;
        return run_process({"COMMAND.COM", "/c", line}, options);
    }

    std::string diskette(char drive) const {
        return drive == 'B' ? image : drive == 'A' ? stack + "/DISK001.IMG" : std::string();
    }
    std::string record_of(char drive) const {
        return drive == 'B'   ? image + ".TXT"
               : drive == 'A' ? stack + "/DISK001.TXT"
                              : host + "/.dfill-record.txt";
    }
    ImageTree tree(char drive) {
        return drive == 'H' ? host_tree(host) : image_files(diskette(drive));
    }

    // The record's lines as "NAME|MEMBER|SOURCE", SOURCE below src or
    // empty, each plain one checked against the bytes of its file.
    std::vector<std::string> recorded(char drive, const ImageTree& files) {
        DisketteRecord record;
        std::vector<RecordProblem> problems;
        std::string message;
        RecordStatus status = load_diskette_record(record_of(drive), &record, &problems, &message);
        EXPECT_TRUE(status == RecordStatus::read || status == RecordStatus::missing) << message;
        std::vector<std::string> lines;
        for (const RecordedFile& line : record.files) {
            std::string source =
                line.host_path.empty() ? "" : fs::relative(line.host_path, src).string();
            lines.push_back(line.name + "|" + line.member + "|" + source);
            std::string name = "\\" + line.name;
            std::replace(name.begin(), name.end(), '/', '\\');
            auto file = files.find(name);
            if (file == files.end()) {
                ADD_FAILURE() << line.name << " is recorded but not on the diskette";
                continue;
            }
            if (line.member.empty()) {
                EXPECT_EQ(line.sha256, sha256_hex(file->second.data(), file->second.size()))
                    << line.name << " is not what its line says";
            }
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    ScratchFolder folder;
    std::string src, host, image, stack;
};

// Each row starts from empty drives, runs its setup lines and then its own
// line on each kind of drive.
TEST_F(PromptCommands, ChangeEveryKindOfDriveAndItsRecord) {
    const std::string top = pattern_bytes(3000, 1);
    struct Row {
        const char* what;
        std::vector<std::string> setup;
        std::string line;
        int status;
        std::vector<std::string> printed;
        std::vector<std::string> tree;      // every path on the drive afterwards
        std::vector<std::string> recorded;  // the record's lines, sorted
        std::map<std::string, std::string> bytes = {};
    } rows[] = {
        // REN renames the file's line; a pattern takes the new names from the old.
        {"REN of a file",
         {"COPY TOP.TXT X:"},
         "REN X:TOP.TXT NEW.TXT",
         0,
         {},
         {"\\NEW.TXT"},
         {"NEW.TXT||top.txt"},
         {{"\\NEW.TXT", top}}},
        {"RENAME by a pattern, an archive's members with it",
         {"COPY TOP.TXT X:", "PKZIP -a X:R.ZIP SUB1\\R.TXT"},
         "RENAME X:*.* *.OLD",
         0,
         {},
         {"\\R.OLD", "\\TOP.OLD"},
         {"R.OLD|SUB1/R.TXT|SUB1/r.txt", "TOP.OLD||top.txt"}},
        {"REN of a file in a folder",
         {"MD X:SUB", "COPY TOP.TXT X:SUB"},
         "REN X:SUB\\TOP.TXT T.TXT",
         0,
         {},
         {"\\SUB\\", "\\SUB\\T.TXT"},
         {"SUB/T.TXT||top.txt"}},
        {"REN onto a name that is taken",
         {"COPY TOP.TXT X:", "XCOPY SUB1\\R.TXT X:"},
         "REN X:TOP.TXT R.TXT",
         1,
         {"Duplicate file name or file not found"},
         {"\\R.TXT", "\\TOP.TXT"},
         {"R.TXT||SUB1/r.txt", "TOP.TXT||top.txt"}},
        {"REN of a file that is not there",
         {},
         "REN X:NONE.TXT NEW.TXT",
         1,
         {"Duplicate file name or file not found"},
         {},
         {}},
        {"REN of a folder, which it does not rename",
         {"MD X:SUB"},
         "REN X:SUB NEW",
         1,
         {"Duplicate file name or file not found"},
         {"\\SUB\\"},
         {}},
        // MD and RD leave the record as it is.
        {"MD, and a file copied into the folder",
         {"MD X:\\SUB"},
         "COPY TOP.TXT X:\\SUB",
         0,
         {},
         {"\\SUB\\", "\\SUB\\TOP.TXT"},
         {"SUB/TOP.TXT||top.txt"}},
        {"MD of a name that is taken",
         {"COPY TOP.TXT X:"},
         "MD X:TOP.TXT",
         1,
         {"Unable to create directory"},
         {"\\TOP.TXT"},
         {"TOP.TXT||top.txt"}},
        {"MD in a folder that is not there",
         {},
         "MD X:\\NONE\\SUB",
         1,
         {"Unable to create directory"},
         {},
         {}},
        {"RD of an empty folder",
         {"COPY TOP.TXT X:", "MD X:SUB"},
         "RD X:SUB",
         0,
         {},
         {"\\TOP.TXT"},
         {"TOP.TXT||top.txt"}},
        {"RD of a folder that holds a file",
         {"MD X:SUB", "COPY TOP.TXT X:SUB"},
         "RD X:SUB",
         1,
         {"Invalid path, not directory, or directory not empty"},
         {"\\SUB\\", "\\SUB\\TOP.TXT"},
         {"SUB/TOP.TXT||top.txt"}},
        {"RD of a file",
         {"COPY TOP.TXT X:"},
         "RD X:TOP.TXT",
         1,
         {"Invalid path, not directory, or directory not empty"},
         {"\\TOP.TXT"},
         {"TOP.TXT||top.txt"}},
        // ATTRIB: a read-only file is one no copy replaces.
        {"ATTRIB +R, and a copy onto the file",
         {"COPY TOP.TXT X:", "ATTRIB +R X:TOP.TXT"},
         "COPY SUB1\\R.TXT X:TOP.TXT",
         1,
         {"Access denied"},
         {"\\TOP.TXT"},
         {"TOP.TXT||top.txt"},
         {{"\\TOP.TXT", top}}},
        {"ATTRIB lists without changing",
         {"COPY TOP.TXT X:", "ATTRIB +R X:TOP.TXT", "MD X:SUB"},
         "ATTRIB X:",
         0,
         {"  A    R     X:\\TOP.TXT"},
         {"\\SUB\\", "\\TOP.TXT"},
         {"TOP.TXT||top.txt"}},
        {"ATTRIB -R, and the file erased",
         {"COPY TOP.TXT X:", "ATTRIB +R X:TOP.TXT", "ATTRIB -R X:*.TXT"},
         "ERASE X:TOP.TXT",
         0,
         {},
         {},
         {}},
        // Output redirected onto the drive: a file of unknown origin.
        {"ECHO into a file",
         {},
         "ECHO hi > X:HI.TXT",
         0,
         {},
         {"\\HI.TXT"},
         {"HI.TXT||"},
         {{"\\HI.TXT", "hi \n"}}},
        {">> adds to a file",
         {"ECHO one> X:LOG.TXT"},
         "ECHO two>>X:LOG.TXT",
         0,
         {},
         {"\\LOG.TXT"},
         {"LOG.TXT||"},
         {{"\\LOG.TXT", "one\ntwo\n"}}},
        {">> onto a copied file, which then came from no host file",
         {"COPY TOP.TXT X:"},
         "ECHO more >> X:TOP.TXT",
         0,
         {},
         {"\\TOP.TXT"},
         {"TOP.TXT||"},
         {{"\\TOP.TXT", top + "more \n"}}},
        {"a failure's message goes into the file",
         {},
         "TYPE NONE.TXT > X:OUT.TXT",
         1,
         {},
         {"\\OUT.TXT"},
         {"OUT.TXT||"},
         {{"\\OUT.TXT", "File not found - NONE.TXT\n"}}},
        {"into a folder that is not there",
         {},
         "ECHO hi > X:NONE\\HI.TXT",
         1,
         {"Invalid path"},
         {},
         {}},
        {"onto a read-only file, and the line does not run",
         {"COPY TOP.TXT X:", "ATTRIB +R X:TOP.TXT"},
         "COPY SUB1\\R.TXT X:R.TXT > X:TOP.TXT",
         1,
         {"Access denied"},
         {"\\TOP.TXT"},
         {"TOP.TXT||top.txt"},
         {{"\\TOP.TXT", top}}},
        // XCOPY and PKZIP make the folders a destination ending in a backslash names.
        {"XCOPY into folders it makes",
         {},
         "XCOPY SUB1\\R.TXT X:SUB\\DEEP\\",
         0,
         {"1 File(s) copied"},
         {"\\SUB\\", "\\SUB\\DEEP\\", "\\SUB\\DEEP\\R.TXT"},
         {"SUB/DEEP/R.TXT||SUB1/r.txt"}},
        {"XCOPY into a folder that is there and one it makes",
         {"MD X:\\SUB", "COPY TOP.TXT X:\\SUB"},
         "XCOPY SUB1\\R.TXT X:\\SUB\\DEEP\\",
         0,
         {"1 File(s) copied"},
         {"\\SUB\\", "\\SUB\\DEEP\\", "\\SUB\\DEEP\\R.TXT", "\\SUB\\TOP.TXT"},
         {"SUB/DEEP/R.TXT||SUB1/r.txt", "SUB/TOP.TXT||top.txt"}},
        {"XCOPY into a folder whose name a file has",
         {"COPY TOP.TXT X:SUB"},
         "XCOPY SUB1\\R.TXT X:SUB\\DEEP\\",
         4,
         {"Unable to create directory"},
         {"\\SUB"},
         {"SUB||top.txt"}},
        {"PKZIP into a folder it makes",
         {},
         "PKZIP -a X:SUB\\R.ZIP SUB1\\R.TXT",
         0,
         {},
         {"\\SUB\\", "\\SUB\\R.ZIP"},
         {"SUB/R.ZIP|SUB1/R.TXT|SUB1/r.txt"}},
    };
    for (const Row& row : rows) {
        for (char drive : drives) {
            SCOPED_TRACE(std::string(row.what) + " on " + drive + ":");
            start_afresh();
            for (const std::string& line : row.setup) {
                ProcessResult setup = run(drive, line);
                ASSERT_EQ(setup.status, 0) << line << ":\n" << setup.output;
            }
            ProcessResult result = run(drive, row.line);
            EXPECT_EQ(result.status, row.status) << result.output;
            for (std::string text : row.printed) {
                if (std::size_t at = text.find("X:"); at != std::string::npos)
                    text[at] = drive;
                EXPECT_TRUE(contains(result.output, text)) << "no \"" << text << "\" in:\n"
                                                           << result.output;
            }
            ImageTree files = tree(drive);
            EXPECT_EQ(paths_of(files), row.tree);
            for (const auto& [path, bytes] : row.bytes) EXPECT_TRUE(files[path] == bytes) << path;
            EXPECT_EQ(recorded(drive, files), row.recorded);
            if (drive == 'H')
                continue;
            std::string report;
            EXPECT_TRUE(fsck_clean(diskette(drive), &report)) << report;
        }
    }
}

// DOS gets a tree back by itself: XCOPY /S of a diskette's root into a
// host folder gives its folders and files, empty folders only with /E.
TEST_F(PromptCommands, XcopySGivesTheTreeBackFromEveryKindOfDrive) {
    for (const char* line : {"XCOPY X:\\ D:\\BACK\\ /S", "XCOPY X:\\ D:\\BACK\\ /S /E"}) {
        bool empty_kept = contains(line, "/E");
        for (char drive : drives) {
            SCOPED_TRACE(std::string(line) + " from " + drive + ":");
            start_afresh();
            fs::remove_all(src + "/BACK");
            for (const char* setup :
                 {"COPY TOP.TXT X:", "XCOPY SUB1\\R.TXT X:SUB\\DEEP\\", "MD X:EMPTY"}) {
                ProcessResult done = run(drive, setup);
                ASSERT_EQ(done.status, 0) << setup << ":\n" << done.output;
            }
            ProcessResult result = run(drive, line);
            EXPECT_EQ(result.status, 0) << result.output;
            EXPECT_TRUE(contains(result.output, "2 File(s) copied")) << result.output;
            ImageTree back = host_tree(src + "/BACK");
            std::vector<std::string> wanted = {"\\SUB\\", "\\SUB\\DEEP\\", "\\SUB\\DEEP\\R.TXT",
                                               "\\TOP.TXT"};
            if (empty_kept)
                wanted.insert(wanted.begin(), "\\EMPTY\\");
            EXPECT_EQ(paths_of(back), wanted);
            EXPECT_TRUE(back["\\SUB\\DEEP\\R.TXT"] == pattern_bytes(5000, 2));
            EXPECT_TRUE(back["\\TOP.TXT"] == pattern_bytes(3000, 1));
        }
    }
}

}  // namespace
