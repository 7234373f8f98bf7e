// The record beside each diskette, kept true by the bundled commands and
// used by dfill-restore. First the commands run as the real programs
// (COMMAND.COM /c LINE) against a single image and the changer: after each
// line the record must say exactly what mdir, mtype and unzip find on the
// diskette, with the host path each file came from. Then whole runs on the
// default changer, plain and with /Z, over a tree with the same names in
// several folders, long names, a dotfile and a file three folders down, with
// an ERASE in the shell and an E from the menu on the way; the stack is then
// restored into an empty folder and compared with the source, listed, and
// restored again with a diskette lost and with a byte of an image changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue_check.h"
#include "diskette_checks.h"
#include "file_io.h"
#include "hostdos/host/sha256.h"
#include "hostdos/records/record_text.h"
#include "process_run.h"
#include "record_check.h"
#include "temp_folder.h"
#include "whole_run.h"

namespace fs = std::filesystem;

namespace {

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string problems_text(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& p : problems) text += p + "\n";
    return text;
}

// The record of an image of the changer (DISK001.IMG -> DISK001.TXT) or of a
// single image (B.IMG -> B.IMG.TXT).
std::string record_beside(const std::string& image) {
    std::string name = fs::path(image).filename().string();
    if (name.size() == 11 && name.compare(0, 4, "DISK") == 0)
        return image.substr(0, image.size() - 3) + "TXT";
    return image + ".TXT";
}

// Changes one byte of the file `name` of an image where the bytes `head`
// are in it (a plain file's own, or a member's inside an archive), through
// mtools: the file is read out, changed, and written back.
bool change_byte_in(const std::string& image, const std::string& name, const std::string& head) {
    std::string bytes;
    if (!image_file_bytes(image, name, &bytes))
        return false;
    std::size_t at = bytes.find(head);
    if (at == std::string::npos)
        return false;
    bytes[at + 10] = static_cast<char>(bytes[at + 10] ^ 0x55);
    TempFolder scratch("dfill-records-byte");
    std::string output;
    return write_file(scratch.path("file"), bytes) &&
           run_checking_tool({"mcopy", "-o", "-i", image, scratch.path("file"), "::" + name},
                             &output) == 0;
}

// --- The commands, line by line ------------------------------------------------

// A line the record must hold: the name on the diskette ("" for any), the
// member, and the source below the folder the commands run in ("" for a
// file that came from no host file).
struct WantedLine {
    std::string name;
    std::string member;
    std::string source;
};

class RecordsOfCommands : public ::testing::Test {
   public:
    void SetUp() override {
        ASSERT_TRUE(folder_.made());
        src_ = folder_.path("src");
        stack_ = folder_.path("stack");
        image_ = folder_.path("B.IMG");
        const std::vector<std::pair<std::string, std::size_t>> files = {
            {"SUB1/r.txt", 5000},       {"SUB2/r.txt", 6000},  {"top.txt", 3000},
            {"a long name.text", 7000}, {"HUGE.DAT", 1500000},
        };
        unsigned seed = 1;
        for (const auto& [path, size] : files)
            ASSERT_TRUE(folder_.write("src/" + path, random_bytes(size, seed++)));
    }

    // A drive as it is before each row: the image blank, or a changer folder
    // holding nothing.
    void start_afresh(char drive) {
        remove_tree(stack_);
        unlink(image_.c_str());
        unlink(record_beside(image_).c_str());
        if (drive == 'B') {
            std::string output;
            ASSERT_EQ(
                run_checking_tool(
                    {"mformat", "-C", "-i", image_, "-f", "1440", "-N", "12345678", "::"}, &output),
                0)
                << output;
        }
    }

    ProcessResult run(char drive, std::string line, const std::string& keys = "") {
        for (std::size_t at = line.find("X:"); at != std::string::npos; at = line.find("X:"))
            line[at] = drive;
        ProcessOptions options;
        options.program = std::string(DFILL_Z_DIR) + "/COMMAND.COM";
        options.cwd = src_;
        options.unset = user_dos_settings();
        options.env = {{"DFILL_DRIVE_A", "changer:" + stack_},
                       {"DFILL_DRIVE_B", image_},
                       {"XDG_DATA_HOME", folder_.path("data")},
                       {"HOME", folder_.path("home")}};
        options.input_from = ProcessInput::text;
        options.input = keys;
        options.capture_errors = true;
        return run_process({"COMMAND.COM", "/c", line}, options);
    }

    // The diskette in the drive: the image, or the changer's highest.
    std::string diskette(char drive) {
        if (drive == 'B')
            return image_;
        std::vector<std::string> images = changer_images(stack_);
        return images.empty() ? std::string() : images.back();
    }

    // Every diskette of the drive has a true record; the one in the drive
    // has the wanted lines, each from its source below src.
    void expect_records(char drive, const std::vector<WantedLine>& wanted,
                        const std::vector<std::string>& unrecorded = {}) {
        std::vector<std::string> images =
            drive == 'B' ? std::vector<std::string>{image_} : changer_images(stack_);
        ASSERT_FALSE(images.empty());
        for (const std::string& image : images) {
            RecordCheck check = check_record(image, record_beside(image));
            EXPECT_TRUE(check.problems.empty()) << problems_text(check.problems);
            if (image != diskette(drive)) {
                EXPECT_TRUE(check.unrecorded.empty()) << problems_text(check.unrecorded);
                continue;
            }
            EXPECT_EQ(check.unrecorded, unrecorded);
            std::vector<RecordedFile> lines = check.record.files;
            ASSERT_EQ(lines.size(), wanted.size()) << image;
            for (const WantedLine& want : wanted) {
                SCOPED_TRACE("the line of " + want.source + " " + want.member);
                auto found = std::find_if(lines.begin(), lines.end(), [&](const RecordedFile& l) {
                    return l.member == want.member && (want.name.empty() || l.name == want.name) &&
                           l.host_path == (want.source.empty() ? "" : src_ + "/" + want.source);
                });
                ASSERT_NE(found, lines.end());
                EXPECT_EQ(found->start, src_);
                if (!want.source.empty()) {
                    std::string bytes = read_file(found->host_path);
                    EXPECT_EQ(found->sha256, sha256_hex(bytes.data(), bytes.size()));
                    struct stat st;
                    ASSERT_EQ(stat(found->host_path.c_str(), &st), 0);
                    EXPECT_EQ(found->mtime, st.st_mtime);
                }
            }
        }
    }

    TempFolder folder_{"dfill-records"};
    std::string src_, stack_, image_;
};

// Makes the size in the root entry of `name` larger than its clusters hold,
// as a damaged diskette may have it: fsck.fat then cuts the file down.
void overstate_size(const std::string& image, const std::string& name) {
    std::string bytes = read_file(image);
    std::string field = name.substr(0, name.find('.'));
    field.resize(8, ' ');
    field += name.substr(name.find('.') + 1);
    field.resize(11, ' ');
    for (std::size_t at = 19 * 512; at < 33 * 512; at += 32) {
        if (bytes.compare(at, 11, field) != 0)
            continue;
        bytes[at + 30] = static_cast<char>(bytes[at + 30] + 1);  // 64 KB more
        ASSERT_TRUE(write_file(image, bytes));
        return;
    }
    FAIL() << name << " not in the root of " << image;
}

// Each row starts from a blank diskette, runs the setup lines, then its own
// line, and then the record must say exactly what the diskette holds.
TEST_F(RecordsOfCommands, StayTrueAfterEveryKindOfChange) {
    struct Row {
        const char* what;
        const char* drives;  // "AB": on the changer A: and the image B:
        std::vector<std::string> setup;
        std::function<void(RecordsOfCommands&, char drive)> before;  // after the setup
        std::string line;
        std::string keys;
        bool succeeds;
        std::vector<WantedLine> wanted;
        std::function<void(RecordsOfCommands&, char drive)> check;
        std::vector<std::string> unrecorded = {};  // left on the diskette without a line
    } rows[] = {
        {"XCOPY of a file in a folder",
         "AB",
         {},
         nullptr,
         "XCOPY SUB1\\R.TXT X:",
         "",
         true,
         {{"R.TXT", "", "SUB1/r.txt"}},
         nullptr},
        {"COPY of a long name",
         "AB",
         {},
         nullptr,
         "COPY *.TEX X:",
         "",
         true,
         {{"", "", "a long name.text"}},
         nullptr},
        {"COPY under another name",
         "AB",
         {},
         nullptr,
         "COPY TOP.TXT X:OTHER.TXT",
         "",
         true,
         {{"OTHER.TXT", "", "top.txt"}},
         nullptr},
        {"a file replaced by one of another folder",
         "AB",
         {"XCOPY SUB1\\R.TXT X:"},
         nullptr,
         "COPY SUB2\\R.TXT X:",
         "",
         true,
         {{"R.TXT", "", "SUB2/r.txt"}},
         nullptr},
        {"a copy of a file of the diskette, which has no host path",
         "AB",
         {"COPY TOP.TXT X:"},
         nullptr,
         "COPY X:TOP.TXT X:AGAIN.TXT",
         "",
         true,
         {{"TOP.TXT", "", "top.txt"}, {"AGAIN.TXT", "", ""}},
         nullptr},
        {"a file that does not fit",
         "AB",
         {"COPY TOP.TXT X:"},
         nullptr,
         "XCOPY HUGE.DAT X:",
         "",
         false,
         {{"TOP.TXT", "", "top.txt"}},
         nullptr},
        {"two members of one name",
         "AB",
         {},
         nullptr,
         "PKZIP -a X:R.ZIP SUB1\\R.TXT SUB2\\R.TXT",
         "",
         true,
         {{"R.ZIP", "SUB1/R.TXT", "SUB1/r.txt"}, {"R.ZIP", "SUB2/R.TXT", "SUB2/r.txt"}},
         nullptr},
        {"a member replaced by new contents and one added",
         "AB",
         {"PKZIP -a X:R.ZIP SUB1\\R.TXT SUB2\\R.TXT"},
         [](RecordsOfCommands& t, char drive) {
             ASSERT_TRUE(t.folder_.write("src/SUB2/r.txt", random_bytes(4000, 70 + drive)));
         },
         "PKZIP -a X:R.ZIP SUB2\\R.TXT TOP.TXT",
         "",
         true,
         {{"R.ZIP", "SUB1/R.TXT", "SUB1/r.txt"},
          {"R.ZIP", "SUB2/R.TXT", "SUB2/r.txt"},
          {"R.ZIP", "TOP.TXT", "top.txt"}},
         nullptr},
        {"PKZIP onto a plain file that is no archive",
         "AB",
         {"COPY TOP.TXT X:R.ZIP"},
         nullptr,
         "PKZIP -a X:R.ZIP SUB1\\R.TXT",
         "",
         false,
         {{"R.ZIP", "", "top.txt"}},
         nullptr},
        {"ERASE of one file",
         "AB",
         {"XCOPY SUB1\\R.TXT X:", "COPY TOP.TXT X:"},
         nullptr,
         "ERASE X:R.TXT",
         "",
         true,
         {{"TOP.TXT", "", "top.txt"}},
         nullptr},
        {"ERASE of an archive",
         "AB",
         {"PKZIP -a X:R.ZIP SUB1\\R.TXT", "COPY TOP.TXT X:"},
         nullptr,
         "ERASE X:R.ZIP",
         "",
         true,
         {{"TOP.TXT", "", "top.txt"}},
         nullptr},
        {"DEL of everything, as E does",
         "AB",
         {"XCOPY SUB1\\R.TXT X:", "PKZIP -a X:T.ZIP TOP.TXT"},
         nullptr,
         "DEL X:*.*",
         "y",
         true,
         {},
         nullptr},
        {"CHKDSK /F cutting a damaged file down",
         "AB",
         {"XCOPY SUB1\\R.TXT X:", "COPY TOP.TXT X:"},
         [](RecordsOfCommands& t, char drive) { overstate_size(t.diskette(drive), "R.TXT"); },
         "CHKDSK X: /F",
         "",
         true,
         {{"TOP.TXT", "", "top.txt"}},
         nullptr,
         {"R.TXT"}},
        {"DOTHEWORK formatting an image",
         "B",
         {"COPY TOP.TXT X:"},
         nullptr,
         "DOTHEWORK X: /U",
         "y",
         true,
         {},
         [](RecordsOfCommands& t, char) {
             RecordCheck check = check_record(t.image_, t.image_ + ".TXT");
             EXPECT_EQ(check.record.serial, 0x12345678u) << "the serial is kept";
         }},
        {"DOTHEWORK filing a diskette of the changer away",
         "A",
         {"COPY TOP.TXT X:"},
         nullptr,
         "DOTHEWORK X: /U",
         "",
         true,
         {},
         [](RecordsOfCommands& t, char) {
             RecordCheck kept = check_record(t.stack_ + "/DISK001.IMG", t.stack_ + "/DISK001.TXT");
             ASSERT_EQ(kept.record.files.size(), 1u) << "the diskette filed away keeps its lines";
             EXPECT_EQ(kept.record.files[0].host_path, t.src_ + "/top.txt");
         }},
        {"a blank where an earlier stack left a record",
         "A",
         {"COPY TOP.TXT X:"},
         [](RecordsOfCommands& t, char) {
             ASSERT_TRUE(
                 write_file(t.stack_ + "/DISK002.TXT", read_file(t.stack_ + "/DISK001.TXT")));
         },
         "DOTHEWORK X: /U",
         "",
         true,
         {},
         [](RecordsOfCommands& t, char) {
             std::vector<std::string> names = folder_names(t.stack_);
             auto aside = std::find_if(names.begin(), names.end(), [](const std::string& n) {
                 return n.rfind("DISK002.TXT.old-", 0) == 0;
             });
             EXPECT_NE(aside, names.end()) << ::testing::PrintToString(names);
         }},
    };
    for (const Row& row : rows) {
        for (const char* drive = row.drives; *drive; ++drive) {
            SCOPED_TRACE(std::string(row.what) +
                         (*drive == 'A' ? " on the changer" : " on an image"));
            start_afresh(*drive);
            for (const std::string& line : row.setup) {
                ProcessResult setup = run(*drive, line);
                ASSERT_EQ(setup.status, 0) << line << ":\n" << setup.output;
            }
            if (row.before)
                row.before(*this, *drive);
            ProcessResult result = run(*drive, row.line, row.keys);
            EXPECT_EQ(result.status == 0, row.succeeds) << result.output;
            expect_records(*drive, row.wanted, row.unrecorded);
            if (row.check)
                row.check(*this, *drive);
        }
    }
}

// A record that cannot take a change refuses the store before the diskette
// changes, and is left as it is.
TEST_F(RecordsOfCommands, ARecordThatCannotTakeAChangeRefusesIt) {
    struct Row {
        const char* what;
        std::string record;
        const char* said;
    } rows[] = {
        {"a damaged line", "# dfill diskette record\nserial\t1234-5678\nfile\tA.TXT\tbroken\n",
         "cannot be read"},
        {"another diskette's", "# dfill diskette record\nserial\tD15C-0009\n",
         "belongs to diskette D15C-0009"},
        {"no record at all but text", "my own notes\n", "not a diskette record"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start_afresh('B');
        ASSERT_TRUE(write_file(image_ + ".TXT", row.record));
        std::string before = read_file(image_);
        for (const char* line : {"XCOPY TOP.TXT B:", "PKZIP -a B:T.ZIP TOP.TXT"}) {
            SCOPED_TRACE(line);
            ProcessResult result = run('B', line);
            EXPECT_NE(result.status, 0) << result.output;
            EXPECT_TRUE(holds(result.output, row.said)) << result.output;
        }
        EXPECT_TRUE(read_file(image_) == before) << "the diskette changed";
        EXPECT_EQ(read_file(image_ + ".TXT"), row.record);
    }
}

// --- Whole runs, and the files back ---------------------------------------------------

struct TreeFile {
    std::string path;  // below the start folder
    std::size_t size;
};

// Every regular file below root: its bytes and time.
std::map<std::string, std::pair<std::string, std::int64_t>> tree_of(const fs::path& root) {
    std::map<std::string, std::pair<std::string, std::int64_t>> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (!it->is_regular_file())
            continue;
        struct stat st;
        stat(it->path().c_str(), &st);
        tree[fs::relative(it->path(), root).string()] = {read_file(it->path().string()),
                                                         st.st_mtime};
    }
    return tree;
}

ProcessResult restore(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {DFILL_RESTORE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.capture_errors = true;
    return run_process(argv, options);
}

class RecordsOfAWholeRun : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.made());
        root_ = folder_.root();
        for (const char* d : {"src", "data", "home"}) fs::create_directories(root_ / d);
        options_.start = root_ / "src";
        options_.data = root_ / "data";
        options_.home = root_ / "home";
        unsigned seed = 1;
        for (const TreeFile& f : tree_) {
            fs::path path = options_.start / f.path;
            fs::create_directories(path.parent_path());
            ASSERT_TRUE(write_file(path.string(), random_bytes(f.size, seed++)));
        }
    }

    // Every record of the changer true to its diskette, each line from its
    // source as that now is.
    void expect_records_true(const std::string& when) {
        SCOPED_TRACE(when);
        for (const std::string& image : changer_images(changer_folder(options_).string())) {
            RecordCheck check = check_record(image, record_beside(image));
            EXPECT_TRUE(check.problems.empty()) << problems_text(check.problems);
            for (const RecordedFile& line : check.record.files) {
                EXPECT_EQ(line.start, options_.start.string());
                std::string bytes = read_file(line.host_path);
                EXPECT_EQ(line.sha256, sha256_hex(bytes.data(), bytes.size())) << line.host_path;
            }
        }
    }

    // The recorded files of one diskette, as paths below the start folder.
    std::vector<std::string> recorded_on(const std::string& image) {
        std::vector<std::string> paths;
        for (const RecordedFile& line : check_record(image, record_beside(image)).record.files)
            paths.push_back(fs::relative(line.host_path, options_.start).string());
        return paths;
    }

    TempFolder folder_{"dfill-records-run"};
    fs::path root_;
    ChangerRunOptions options_;
    const std::vector<TreeFile> tree_ = {
        {"big one.bin", 1000000},
        {"SUB1/R.TXT", 600000},
        {"SUB2/R.TXT", 500000},
        {"SUB3/x/R.TXT", 400000},
        {"docs/a long report name.text", 300000},
        {"old docs/a long report name.text", 200000},
        {".profile", 2000},
        {"one/two/three/deep.dat", 250000},
        {"TOP.DAT", 100000},
    };
};

TEST_F(RecordsOfAWholeRun, GiveTheTreeBack) {
    for (bool archives : {false, true}) {
        SCOPED_TRACE(archives ? "with /Z" : "plain");
        fs::remove_all(options_.data / "dfill");
        fs::path changer = changer_folder(options_);
        // An ERASE in the shell after the first fill, an E after the second:
        // the records follow, and the files erased are copied again later.
        options_.at_menu = [&](PtySession& s, int fill) {
            if (fill > 2)
                return;
            std::string in_drive = changer_images(changer.string()).back();
            auto names = [&] {
                std::set<std::string> on;
                for (const RecordedFile& line :
                     check_record(in_drive, record_beside(in_drive)).record.files)
                    on.insert(line.name);
                return on;
            };
            std::size_t mark = s.transcript().size();
            std::set<std::string> before = names();
            ASSERT_FALSE(before.empty());
            if (fill == 1) {
                ASSERT_TRUE(before.count(archives ? "R.ZIP" : "R.TXT"));
                ASSERT_TRUE(s.press_until("s", "DOS doorway"));
                ASSERT_TRUE(s.wait_for_output("SRC>", mark)) << s.screen();
                s.settle(150);
                s.send("erase a:R.*\r");
                ASSERT_TRUE(s.wait_for_output("erase a:R.*", mark)) << s.screen();
                s.settle(150);
                s.send("exit\r");
            } else {
                ASSERT_TRUE(s.press_until("e", "Are you sure"));
                s.send("y");
                ASSERT_TRUE(s.wait_for_output("Hit a key", mark, 20000));
                mark = s.transcript().size();
                s.send(" ");
            }
            ASSERT_TRUE(wait_for_menu(s, mark)) << s.screen();
            expect_records_true(fill == 1 ? "after ERASE in the shell" : "after E");
            if (fill == 1)
                before.erase(archives ? "R.ZIP" : "R.TXT");
            else
                before.clear();
            EXPECT_EQ(names(), before);
        };
        std::vector<std::string> arguments = {"*.*", "a:", "/S"};
        if (archives)
            arguments.push_back("/Z");
        options_.arguments = arguments;
        std::vector<LandedFile> catalogued = catalogued_files(options_.start, true, archives);
        PtySession session;
        ChangerRunResult result = run_on_changer(session, options_);
        ASSERT_EQ(result.failure, "");
        ASSERT_TRUE(result.ended_by_itself);
        DisketteCheck diskettes = check_diskettes(changer, catalogued);
        EXPECT_TRUE(diskettes.holds(0)) << problems_text(diskettes.problems);
        expect_records_true("at the end");
        std::vector<std::string> images = changer_images(changer.string());
        ASSERT_GE(images.size(), 3u);

        // The whole tree back, names, folders, bytes and times.
        // Each restore into a folder of its own, which it makes.
        std::string mode = archives ? "-z" : "";
        fs::path back = root_ / ("back" + mode);
        ProcessResult restored = restore({changer.string(), back.string()});
        EXPECT_EQ(restored.status, 0) << restored.output;
        auto source = tree_of(options_.start), got = tree_of(back);
        EXPECT_EQ(got.size(), source.size());
        for (const auto& [path, file] : source) {
            SCOPED_TRACE(path);
            ASSERT_TRUE(got.count(path)) << restored.output;
            EXPECT_TRUE(got[path].first == file.first) << "other bytes";
            EXPECT_LE(std::llabs(got[path].second - file.second), 2);
        }

        // Which diskette holds which file: each file once.
        ProcessResult listed = restore({"--list", changer.string()});
        EXPECT_EQ(listed.status, 0) << listed.output;
        for (const TreeFile& f : tree_) {
            std::string field = record_escape((options_.start / f.path).string()) + "\t";
            std::size_t at = listed.output.find(field);
            EXPECT_NE(at, std::string::npos) << f.path << "\n" << listed.output;
            EXPECT_EQ(listed.output.find("\n" + field, at + 1), std::string::npos) << f.path;
        }
        EXPECT_EQ(std::count(listed.output.begin(), listed.output.end(), '\n'),
                  static_cast<long>(tree_.size()));

        // A diskette lost: its files are named, with it.
        std::vector<std::string> on_lost = recorded_on(images[0]);
        EXPECT_FALSE(on_lost.empty());
        fs::path lost = root_ / "lost.img";
        fs::rename(images[0], lost);
        ProcessResult missing =
            restore({changer.string(), (root_ / ("back-lost" + mode)).string()});
        EXPECT_NE(missing.status, 0) << missing.output;
        for (const std::string& path : on_lost)
            EXPECT_TRUE(holds(missing.output,
                              message_text(path) + ": missing: " + images[0] + " is not there"))
                << missing.output;
        fs::rename(lost, images[0]);

        // A byte of a file changed on its diskette: that file fails its check.
        std::string image = images.back();
        std::vector<RecordedFile> on_last = check_record(image, record_beside(image)).record.files;
        ASSERT_FALSE(on_last.empty());
        std::string damaged = fs::relative(on_last.front().host_path, options_.start).string();
        // Random bytes are stored as they are, deflated or not.
        std::string head = read_file(on_last.front().host_path).substr(0, 32);
        ASSERT_TRUE(change_byte_in(image, on_last.front().name, head));
        ProcessResult failed = restore({changer.string(), (root_ / ("back-bad" + mode)).string()});
        EXPECT_NE(failed.status, 0) << failed.output;
        EXPECT_TRUE(holds(failed.output, message_text(damaged) + ": failed its check: "))
            << failed.output;
        EXPECT_FALSE(fs::exists(root_ / ("back-bad" + mode) / damaged));
    }
}

}  // namespace
