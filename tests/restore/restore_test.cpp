// Tests of dfill-restore, run as the real program: a source tree spread over
// diskette images made with mtools (plain files, a file in a folder of the
// diskette, and an archive holding two files of the same name from two
// folders), with records written by the record's own functions; then the
// tree rebuilt, listed, and restored from stacks with a diskette lost, a
// byte changed, a target that already holds files, and records that try to
// leave the target.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>

#include "hostdos/host/sha256.h"
#include "hostdos/records/record_changes.h"
#include "hostdos/records/record_file.h"
#include "hostdos/records/record_location.h"
#include "hostdos/records/record_text.h"
#include "hostdos/records/stack_list.h"
#include "image_test_support.h"
#include "process_run.h"
#include "pty_session.h"

namespace {

// A message of a table, its STACK standing for the stack's folder.
std::string with_stack(std::string message, const std::string& stack) {
    std::size_t at = message.find("STACK");
    if (at != std::string::npos)
        message.replace(at, 5, stack);
    return message;
}

struct SourceFile {
    std::string path;  // below the source folder
    std::string bytes;
    std::string image;   // DISK001.IMG, ...
    std::string name;    // on the diskette
    std::string member;  // inside the archive `name`, or empty
};

// What a folder holds, for comparing trees: every entry below it with its
// kind, bytes and modification time.
struct TreeEntry {
    char kind = '?';  // 'f' file, 'd' folder, 'l' link
    std::string bytes;
    std::int64_t mtime = 0;
};

void walk(const std::string& root, const std::string& below,
          std::map<std::string, TreeEntry>* tree) {
    DIR* dir = opendir((root + "/" + below).c_str());
    if (!dir)
        return;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string relative = below.empty() ? name : below + "/" + name;
        struct stat st;
        if (lstat((root + "/" + relative).c_str(), &st) != 0)
            continue;
        TreeEntry entry;
        entry.kind = S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'f';
        entry.mtime = st.st_mtime;
        if (entry.kind == 'f')
            entry.bytes = read_file(root + "/" + relative);
        (*tree)[relative] = entry;
        if (entry.kind == 'd')
            walk(root, relative, tree);
    }
    closedir(dir);
}

std::map<std::string, TreeEntry> tree_of(const std::string& root) {
    std::map<std::string, TreeEntry> tree;
    walk(root, "", &tree);
    return tree;
}

void expect_same_tree(const std::string& got_root, const std::string& want_root) {
    std::map<std::string, TreeEntry> got = tree_of(got_root), want = tree_of(want_root);
    for (const auto& [path, entry] : want) {
        SCOPED_TRACE(path);
        auto found = got.find(path);
        ASSERT_NE(found, got.end()) << "not restored";
        EXPECT_EQ(found->second.kind, entry.kind);
        EXPECT_TRUE(found->second.bytes == entry.bytes) << "other bytes";
        if (entry.kind == 'f') {
            EXPECT_LE(std::llabs(found->second.mtime - entry.mtime), 2);
        }
    }
    for (const auto& [path, entry] : got) EXPECT_TRUE(want.count(path)) << "extra " << path;
}

std::string zip_of(const std::vector<const SourceFile*>& members) {
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                       "/dfill-restore-test-XXXXXX";
    int fd = mkstemp(&path[0]);
    close(fd);
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_TRUNCATE, &error);
    EXPECT_NE(zip, nullptr);
    for (const SourceFile* file : members) {
        zip_source_t* source = zip_source_buffer(zip, file->bytes.data(), file->bytes.size(), 0);
        EXPECT_GE(zip_file_add(zip, file->member.c_str(), source, 0), 0);
    }
    EXPECT_EQ(zip_close(zip), 0);
    std::string bytes = read_file(path);
    unlink(path.c_str());
    return bytes;
}

const std::int64_t first_time = 1600000001;  // odd: FAT's 2 s would round it

// The source tree, spread over three diskettes of a changer folder.
struct SpreadTree {
    ScratchFolder scratch;
    std::string source = scratch.path("home/ann/work");
    std::string stack = scratch.path("stack");
    std::string target = scratch.path("restored");
    std::string kilobytes = "1440";  // the diskettes' size, as mformat -f takes it
    std::vector<SourceFile> files = {
        {"top.txt", pattern_bytes(3000, 1), "DISK001.IMG", "TOP.TXT", ""},
        {"A long file name with spaces.text", pattern_bytes(20000, 2), "DISK001.IMG",
         "ALONGF~1.TEX", ""},
        {std::string("odd\tname \xff"), pattern_bytes(10, 3), "DISK001.IMG", "ODDNAM~1", ""},
        {".profile", "export PATH\n", "DISK002.IMG", "PROFILE", ""},
        {"one/two/three/deep.dat", pattern_bytes(70000, 4), "DISK002.IMG", "ONE/DEEP.DAT", ""},
        {"SUB1/r.txt", pattern_bytes(5000, 5), "DISK002.IMG", "R.ZIP", "SUB1/R.TXT"},
        {"SUB2/r.txt", pattern_bytes(6000, 6), "DISK002.IMG", "R.ZIP", "SUB2/R.TXT"},
        {"SUB1/empty", "", "DISK003.IMG", "EMPTY", ""},
        {"SUB1/notes.txt", pattern_bytes(9000, 7), "DISK003.IMG", "NOTES.TXT", ""},
    };

    void make() {
        ASSERT_TRUE(scratch.made());
        for (std::size_t i = 0; i < files.size(); ++i) {
            ASSERT_TRUE(scratch.write("home/ann/work/" + files[i].path, files[i].bytes));
            set_time(source + "/" + files[i].path,
                     first_time + static_cast<std::int64_t>(i) * 1001);
        }
        scratch.make_folder("stack");
        int number = 0;
        for (const char* image : {"DISK001.IMG", "DISK002.IMG", "DISK003.IMG"})
            write_diskette(image, 0xD15C0001 + static_cast<std::uint32_t>(number++));
    }

    static void set_time(const std::string& path, std::int64_t mtime) {
        struct timespec times[2] = {{static_cast<time_t>(mtime), 0},
                                    {static_cast<time_t>(mtime), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }

    RecordedFile recorded(const SourceFile& file) const {
        RecordedFile line;
        line.member = file.member;
        line.size = static_cast<std::int64_t>(file.bytes.size());
        struct stat st;
        stat((source + "/" + file.path).c_str(), &st);
        line.mtime = st.st_mtime;
        line.sha256 = sha256_hex(file.bytes.data(), file.bytes.size());
        line.start = source;
        line.host_path = source + "/" + file.path;
        return line;
    }

    void write_diskette(const std::string& image, std::uint32_t serial) {
        std::string path = stack + "/" + image;
        char serial_text[16];
        std::snprintf(serial_text, sizeof serial_text, "%08X", serial);
        ASSERT_EQ(mtools({"mformat", "-C", "-i", path, "-f", kilobytes, "-N", serial_text, "::"}),
                  0);
        DisketteRecord record;
        record.serial = serial;
        std::map<std::string, std::vector<const SourceFile*>> archives;
        for (const SourceFile& file : files) {
            if (file.image != image)
                continue;
            if (!file.member.empty()) {
                archives[file.name].push_back(&file);
                continue;
            }
            std::size_t slash = file.name.find('/');
            if (slash != std::string::npos)
                mtools({"mmd", "-i", path, "::" + file.name.substr(0, slash)});
            std::string host = source + "/" + file.path;
            std::string output;
            ASSERT_EQ(mtools({"mcopy", "-m", "-i", path, host, "::" + file.name}, &output), 0)
                << output;
            record_stored(&record, file.name, {recorded(file)});
        }
        for (const auto& [name, members] : archives) {
            std::string zip_path = scratch.path(name);
            write_host_file(zip_path, zip_of(members));
            ASSERT_EQ(mtools({"mcopy", "-i", path, zip_path, "::" + name}), 0);
            unlink(zip_path.c_str());
            std::vector<RecordedFile> lines;
            for (const SourceFile* file : members) lines.push_back(recorded(*file));
            record_stored(&record, name, lines);
        }
        EnvironmentLookup none = [](const std::string&, std::string*) { return false; };
        std::string message;
        ASSERT_TRUE(
            save_diskette_record(diskette_record_path(path, serial, none), record, &message))
            << message;
    }

    ProcessResult restore(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {DFILL_RESTORE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ProcessOptions options;
        options.capture_errors = true;
        options.env["XDG_DATA_HOME"] = scratch.path("data");
        return run_process(argv, options);
    }

    // Changes one byte of a file's contents inside its image.
    void change_byte_of(const SourceFile& file) {
        std::string path = stack + "/" + file.image;
        std::string image = read_file(path);
        std::size_t at = image.find(file.bytes.substr(0, 64));
        ASSERT_NE(at, std::string::npos);
        image[at + 10] = static_cast<char>(image[at + 10] ^ 0x55);
        ASSERT_TRUE(write_file(path, image));
    }

    // A file of the tree recorded in pieces of piece_size bytes, piece n
    // as NAME.00n on images[n - 1], each image made if it is not there.
    void write_pieces(const std::string& path, const std::string& name, const std::string& bytes,
                      std::size_t piece_size, const std::vector<std::string>& images) {
        ASSERT_TRUE(scratch.write("home/ann/work/" + path, bytes));
        set_time(source + "/" + path, first_time + 77);
        std::string whole_digest = sha256_hex(bytes.data(), bytes.size());
        for (std::size_t n = 0; n < images.size(); ++n) {
            std::string image = stack + "/" + images[n];
            std::uint32_t serial = 0xD15C0010 + static_cast<std::uint32_t>(n);
            if (!file_exists(image))
                write_diskette(images[n], serial);
            std::string piece = bytes.substr(n * piece_size, piece_size);
            std::string host = scratch.path("piece");
            write_host_file(host, piece);
            std::string dos_name = name + ".00" + std::to_string(n + 1);
            ASSERT_EQ(mtools({"mcopy", "-i", image, host, "::" + dos_name}), 0);
            unlink(host.c_str());
            SourceFile whole{path, bytes, images[n], dos_name, ""};
            RecordedFile line = recorded(whole);
            line.size = static_cast<std::int64_t>(piece.size());
            line.sha256 = sha256_hex(piece.data(), piece.size());
            line.piece = {static_cast<int>(n + 1), static_cast<int>(images.size()),
                          static_cast<std::int64_t>(n * piece_size),
                          static_cast<std::int64_t>(bytes.size()), n == 0 ? whole_digest : ""};
            edit_record(images[n],
                        [&](DisketteRecord* record) { record_stored(record, dos_name, {line}); });
        }
    }

    // Loads the record of an image of the stack, changes it and saves it.
    void edit_record(const std::string& image, const std::function<void(DisketteRecord*)>& edit) {
        std::string path = stack + "/" + image.substr(0, image.size() - 4) + ".TXT";
        DisketteRecord record;
        std::vector<RecordProblem> problems;
        std::string message;
        ASSERT_EQ(load_diskette_record(path, &record, &problems, &message), RecordStatus::read)
            << message;
        edit(&record);
        ASSERT_TRUE(save_diskette_record(path, record, &message)) << message;
    }

    const SourceFile& file_named(const std::string& path) const {
        for (const SourceFile& file : files)
            if (file.path == path)
                return file;
        throw std::runtime_error("no such test file " + path);
    }
};

class RestoreTest : public ::testing::Test, protected SpreadTree {
   protected:
    void SetUp() override { make(); }
};

bool holds(const std::string& output, const std::string& text) {
    return output.find(text) != std::string::npos;
}

// No file written aside is left anywhere below the target.
void expect_nothing_aside(const std::string& target) {
    for (const auto& [path, entry] : tree_of(target))
        EXPECT_EQ(path.find(".dfill-restore."), std::string::npos) << path;
}

}  // namespace

// --- Whole stacks --------------------------------------------------------------

TEST_F(RestoreTest, RebuildsTheTreeFromAChangerFolder) {
    ProcessResult result = restore({stack, target});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(holds(result.output, "9 of 9 files restored")) << result.output;
    EXPECT_TRUE(holds(result.output, "as below " + source)) << result.output;
    EXPECT_FALSE(holds(result.output, "\r")) << "progress without a terminal";
    expect_same_tree(target, source);

    // Run again, everything is there already, and nothing is touched.
    result = restore({stack, target});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(holds(result.output, "9 of 9 files restored (9 already there)")) << result.output;
    expect_same_tree(target, source);
}

// Diskettes of every size DOS formats give the tree back alike.
TEST(Restore, RebuildsTheTreeFromDiskettesOfEverySize) {
    for (const char* kilobytes : {"160", "180", "320", "360", "720", "1200", "2880"}) {
        SCOPED_TRACE(kilobytes);
        SpreadTree spread;
        spread.kilobytes = kilobytes;
        spread.make();
        ProcessResult result = spread.restore({spread.stack, spread.target});
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_TRUE(holds(result.output, "9 of 9 files restored")) << result.output;
        expect_same_tree(spread.target, spread.source);
    }
}

TEST_F(RestoreTest, TakesImagesNamedOneByOne) {
    ProcessResult result = restore({"-v", stack + "/DISK003.IMG", stack + "/DISK001.IMG", target});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(holds(result.output, "5 of 5 files restored")) << result.output;
    EXPECT_TRUE(holds(result.output, "SUB1/notes.txt\n")) << result.output;
    EXPECT_TRUE(holds(result.output, "odd\\tname \\xFF\n")) << result.output;
    EXPECT_EQ(read_file(target + "/SUB1/notes.txt"), file_named("SUB1/notes.txt").bytes);
    EXPECT_FALSE(file_exists(target + "/SUB2"));
}

TEST_F(RestoreTest, ListsWhichDisketteHoldsEachFileOnce) {
    ProcessResult result = restore({"--list", stack});
    EXPECT_EQ(result.status, 0) << result.output;
    for (const SourceFile& file : files) {
        SCOPED_TRACE(file.path);
        std::string line = record_escape(source + "/" + file.path) + "\t" + stack + "/" +
                           file.image + "\t" + file.name + "\t" + file.member + "\n";
        std::size_t at = result.output.find(line);
        EXPECT_NE(at, std::string::npos) << result.output;
        EXPECT_EQ(result.output.find(record_escape(source + "/" + file.path) + "\t", at + 1),
                  std::string::npos);
    }
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'),
              static_cast<long>(files.size()));
}

// --- Stacks --------------------------------------------------------------------

// The three diskettes as one stack: each record names it and the diskette's
// number, and the list beside them names all three.
class StackRestoreTest : public RestoreTest {
   protected:
    void SetUp() override {
        RestoreTest::SetUp();
        StackList list;
        list.stack = "20261226T215541Z-D15C-0001";
        for (int number = 1; number <= 3; ++number) {
            std::string image = "DISK00" + std::to_string(number) + ".IMG";
            std::uint32_t serial = 0xD15C0000 + static_cast<std::uint32_t>(number);
            list.diskettes.push_back({number, image, serial});
            edit_record(image, [&](DisketteRecord* record) {
                record->stack = list.stack;
                record->stack_number = number;
            });
        }
        std::string message;
        ASSERT_TRUE(save_stack_list(stack, list, &message)) << message;
    }
};

TEST_F(StackRestoreTest, NamesTheDisketteOfTheStackThatWasNotGiven) {
    for (bool list : {false, true}) {
        SCOPED_TRACE(list ? "--list" : "a restore");
        std::vector<std::string> arguments = {stack + "/DISK003.IMG", stack + "/DISK001.IMG"};
        if (list)
            arguments.insert(arguments.begin(), "--list");
        else
            arguments.push_back(target);
        ProcessResult result = restore(arguments);
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_TRUE(holds(result.output,
                          "dfill-restore: DISK002.IMG (diskette 2 of the stack "
                          "20261226T215541Z-D15C-0001, serial D15C-0002) was not given\n"))
            << result.output;
        if (!list) {
            EXPECT_TRUE(holds(result.output, "5 of 5 files restored")) << result.output;
            EXPECT_TRUE(holds(result.output, "1 diskette of their stacks was not given"))
                << result.output;
        }
    }
    ProcessResult whole = restore({stack, target});
    EXPECT_EQ(whole.status, 0) << whole.output;
    EXPECT_FALSE(holds(whole.output, "not given")) << whole.output;
}

// Diskettes read back from floppies into a folder of their own, without the
// list: the numbers below the highest given are named, and what may follow
// it is said to be unknown.
TEST_F(StackRestoreTest, WithoutTheListNamesTheNumbersBelowTheHighestGiven) {
    scratch.make_folder("floppies");
    for (const char* name : {"DISK001.IMG", "DISK001.TXT", "DISK003.IMG", "DISK003.TXT"})
        ASSERT_TRUE(write_file(scratch.path("floppies/") + name, read_file(stack + "/" + name)));
    ProcessResult result = restore({scratch.path("floppies"), target});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(
        holds(result.output, "diskette 2 of the stack 20261226T215541Z-D15C-0001 was not given\n"))
        << result.output;
    EXPECT_TRUE(holds(result.output, "whether it has any after diskette 3 is not known"))
        << result.output;
}

// Records written before stacks were known have no stack line: the list
// beside them still places them by their serials.
TEST_F(StackRestoreTest, PlacesOlderRecordsByTheirSerials) {
    for (const char* image : {"DISK001.IMG", "DISK002.IMG"})
        edit_record(image, [](DisketteRecord* record) {
            record->stack.clear();
            record->stack_number = 0;
        });
    ProcessResult result = restore({stack + "/DISK001.IMG", stack + "/DISK003.IMG", target});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(holds(result.output, "DISK002.IMG (diskette 2 of the stack")) << result.output;
    EXPECT_FALSE(holds(result.output, "DISK001.IMG (diskette 1")) << result.output;
}

// --- A destination folder ------------------------------------------------------

// Files copied by the bundled commands onto a host folder drive (a stick)
// land under their DOS names there; the folder's record gives their long
// names and tree back, and a changer's image and record among its files
// are files of the tree like any other.
TEST_F(RestoreTest, RebuildsTheTreeFromADestinationFolder) {
    std::string stick = scratch.path("stick");
    scratch.make_folder("stick");
    ASSERT_EQ(unlink((source + "/.profile").c_str()), 0);  // hidden: XCOPY passes it over
    scratch.make_folder("home/ann/work/old");
    for (const char* name : {"DISK003.IMG", "DISK003.TXT"})
        ASSERT_TRUE(write_file(source + "/old/" + name, read_file(stack + "/" + name)));
    ProcessOptions options;
    options.program = std::string(DFILL_Z_DIR) + "/COMMAND.COM";
    options.cwd = source;
    options.unset = user_dos_settings();
    options.env = {{"DFILL_DRIVE_D", source},
                   {"DFILL_DRIVE_B", stick},
                   {"DFILL_DRIVE_A", scratch.path("changer")},
                   {"HOME", scratch.path("home")},
                   {"XDG_DATA_HOME", scratch.path("data")}};
    options.capture_errors = true;
    for (const char* line : {"XCOPY TOP.TXT B:", "XCOPY A*.TEX B:", "XCOPY ODD*.* B:",
                             "XCOPY ONE\\TWO\\THREE\\DEEP.DAT B:ONE\\TWO\\THREE\\",
                             "PKZIP -a B:R.ZIP SUB1\\R.TXT SUB2\\R.TXT", "XCOPY SUB1\\*.* B:SUB1\\",
                             "XCOPY OLD\\*.* B:OLD\\"}) {
        ProcessResult copied = run_process({"COMMAND.COM", "/c", line}, options);
        ASSERT_EQ(copied.status, 0) << line << ":\n" << copied.output;
    }
    ProcessResult listing = run_process({"COMMAND.COM", "/c", "DIR B:"}, options);
    EXPECT_FALSE(holds(listing.output, "DFILL")) << listing.output;

    ProcessResult result = restore({stick, target});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(holds(result.output, "10 of 10 files restored")) << result.output;
    expect_same_tree(target, source);

    result = restore({"--list", stick});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(holds(result.output, record_escape(source + "/one/two/three/deep.dat") + "\t" +
                                         stick + "\tONE/TWO/THREE/DEEP.DAT\t\n"))
        << result.output;
    EXPECT_TRUE(holds(result.output, source + "/old/DISK003.IMG\t" + stick + "\tOLD/DISK003.IMG"))
        << result.output;
}

// --- What went wrong, file by file ----------------------------------------------

TEST(Restore, NamesEachFileNotBackIntact) {
    // STACK in a message stands for the changer folder.
    struct Row {
        const char* what;
        std::function<void(SpreadTree*)> damage;
        std::vector<std::string> lost;  // source paths not restored
        std::string message;            // said of each of them
    } rows[] = {
        {"a diskette lost",
         [](SpreadTree* t) { unlink((t->stack + "/DISK002.IMG").c_str()); },
         {".profile", "one/two/three/deep.dat", "SUB1/r.txt", "SUB2/r.txt"},
         ": missing: STACK/DISK002.IMG is not there"},
        {"a file gone from its diskette",
         [](SpreadTree* t) {
             mtools({"mdel", "-i", t->stack + "/DISK003.IMG", "::NOTES.TXT"});
         },
         {"SUB1/notes.txt"},
         ": missing: STACK/DISK003.IMG holds no NOTES.TXT"},
        {"an archive's member gone",
         [](SpreadTree* t) {
             std::string zip = t->scratch.path("R.ZIP");
             write_host_file(zip, zip_of({&t->file_named("SUB1/r.txt")}));
             mtools({"mcopy", "-o", "-i", t->stack + "/DISK002.IMG", zip, "::R.ZIP"});
         },
         {"SUB2/r.txt"},
         ": missing: R.ZIP on STACK/DISK002.IMG holds no member SUB2/R.TXT"},
        {"a byte of a plain file changed",
         [](SpreadTree* t) { t->change_byte_of(t->file_named("one/two/three/deep.dat")); },
         {"one/two/three/deep.dat"},
         ": failed its check: ONE/DEEP.DAT on STACK/DISK002.IMG: its SHA-256 is not the "
         "recorded one"},
        {"a byte of an archive changed",
         [](SpreadTree* t) { t->change_byte_of(t->file_named("SUB2/r.txt")); },
         {"SUB2/r.txt"},
         ": failed its check: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SpreadTree tree;
        tree.make();
        row.damage(&tree);
        ProcessResult result = tree.restore({tree.stack, tree.target});
        EXPECT_EQ(result.status, 1) << result.output;
        std::string message = with_stack(row.message, tree.stack);
        for (const SourceFile& file : tree.files) {
            bool lost = std::find(row.lost.begin(), row.lost.end(), file.path) != row.lost.end();
            SCOPED_TRACE(file.path);
            EXPECT_EQ(file_exists(tree.target + "/" + file.path), !lost);
            if (lost) {
                EXPECT_TRUE(holds(result.output, message_text(file.path) + message))
                    << result.output;
            }
        }
        std::size_t total = tree.files.size();
        EXPECT_TRUE(holds(result.output, std::to_string(total - row.lost.size()) + " of " +
                                             std::to_string(total) + " files restored"))
            << result.output;
        expect_nothing_aside(tree.target);
    }
}

// A file recorded on two diskettes (a run repeated) comes from the copy that
// is intact; older contents of the same path are named, not restored.
TEST_F(RestoreTest, TakesTheIntactCopyOfAFileRecordedTwice) {
    SourceFile first = file_named("top.txt");
    SourceFile again = first;
    again.image = "DISK004.IMG";
    files.push_back(again);
    write_diskette("DISK004.IMG", 0xD15C0004);
    SourceFile older = file_named("SUB1/notes.txt");
    older.bytes = "older notes";
    std::string record_path = stack + "/DISK004.TXT";
    DisketteRecord record;
    std::vector<RecordProblem> problems;
    std::string message;
    ASSERT_EQ(load_diskette_record(record_path, &record, &problems, &message), RecordStatus::read);
    RecordedFile line = recorded(older);
    line.sha256 = sha256_hex(older.bytes.data(), older.bytes.size());
    line.size = static_cast<std::int64_t>(older.bytes.size());
    line.mtime = first_time - 100;
    record_stored(&record, "NOTES.TXT", {line});
    ASSERT_TRUE(save_diskette_record(record_path, record, &message)) << message;
    change_byte_of(first);

    ProcessResult result = restore({stack, target});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(read_file(target + "/top.txt"), again.bytes);
    EXPECT_TRUE(holds(result.output, "top.txt: restored from another copy; TOP.TXT on " + stack +
                                         "/DISK001.IMG: its SHA-256 is not the recorded one"))
        << result.output;
    EXPECT_TRUE(holds(result.output, "SUB1/notes.txt: older contents recorded as NOTES.TXT on " +
                                         stack + "/DISK004.IMG not restored"))
        << result.output;
}

// --- Files in pieces ----------------------------------------------------------------

const std::string film = "media/film.mp4";
const std::size_t film_piece = 600000;  // three pieces: 600000, 600000 and 300000

// A film of 1.5 MB in three pieces: the first on DISK005.IMG, the second on
// DISK004.IMG, the last on DISK003.IMG among other files.
struct PiecedTree : SpreadTree {
    std::string film_bytes = pattern_bytes(1500000, 11);
    void make_with_film() {
        make();
        write_pieces(film, "FILM", film_bytes, film_piece,
                     {"DISK005.IMG", "DISK004.IMG", "DISK003.IMG"});
    }
};

class PiecedRestoreTest : public ::testing::Test, protected PiecedTree {
   protected:
    void SetUp() override { make_with_film(); }
};

TEST_F(PiecedRestoreTest, JoinsAFileFromItsPiecesOnDiskettesGivenInAnyOrder) {
    std::vector<std::string> images;
    for (const char* image :
         {"DISK004.IMG", "DISK003.IMG", "DISK001.IMG", "DISK005.IMG", "DISK002.IMG"})
        images.push_back(stack + "/" + image);
    std::vector<std::string> arguments = images;
    arguments.push_back(target);
    ProcessResult result = restore(arguments);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(holds(result.output, "10 of 10 files restored")) << result.output;
    expect_same_tree(target, source);
    expect_nothing_aside(target);

    result = restore({stack, target});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(holds(result.output, "10 of 10 files restored (10 already there)"))
        << result.output;
}

TEST_F(PiecedRestoreTest, ListsEachPieceWithTheDisketteThatHoldsIt) {
    ProcessResult result = restore({"--list", stack});
    EXPECT_EQ(result.status, 0) << result.output;
    const struct {
        const char* image;
        const char* name;
        const char* piece;
    } rows[] = {
        {"DISK005.IMG", "FILM.001", "piece 1 of 3"},
        {"DISK004.IMG", "FILM.002", "piece 2 of 3"},
        {"DISK003.IMG", "FILM.003", "piece 3 of 3"},
    };
    for (const auto& row : rows)
        EXPECT_TRUE(holds(result.output, source + "/" + film + "\t" + stack + "/" + row.image +
                                             "\t" + row.name + "\t\t" + row.piece + "\n"))
            << result.output;
    EXPECT_TRUE(holds(result.output, "\tNOTES.TXT\t\n")) << "a whole file has four fields";
}

// Each way a piece can be lost or spoilt is named, with the diskette that
// should hold it, and the file is not restored, nor anything of it left in
// the target; the other files come back.
TEST(Restore, NamesWhatKeepsAFileInPiecesFromComingBack) {
    struct Row {
        const char* what;
        std::function<void(PiecedTree*)> damage;
        std::string message;  // said of the film; STACK stands for the changer folder
    } rows[] = {
        {"a diskette lost", [](PiecedTree* t) { unlink((t->stack + "/DISK004.IMG").c_str()); },
         ": missing: piece 2 of 3: STACK/DISK004.IMG is not there"},
        {"a diskette lost with its record",
         [](PiecedTree* t) {
             unlink((t->stack + "/DISK004.IMG").c_str());
             unlink((t->stack + "/DISK004.TXT").c_str());
         },
         ": missing: piece 2 of 3 is on none of the diskettes given"},
        {"a piece gone from its diskette",
         [](PiecedTree* t) {
             mtools({"mdel", "-i", t->stack + "/DISK004.IMG", "::FILM.002"});
         },
         ": missing: piece 2 of 3: STACK/DISK004.IMG holds no FILM.002"},
        {"a byte of a piece changed",
         [](PiecedTree* t) {
             SourceFile piece{film, t->film_bytes.substr(2 * film_piece), "DISK003.IMG", "", ""};
             t->change_byte_of(piece);
         },
         ": failed its check: piece 3 of 3: FILM.003 on STACK/DISK003.IMG: its SHA-256 is not "
         "the recorded one"},
        {"the file changed between its pieces",
         [](PiecedTree* t) {
             t->edit_record("DISK005.IMG",
                            [](DisketteRecord* record) { record->files.back().mtime -= 100; });
         },
         ": missing: piece 1 of 3 is recorded only of other contents (the file changed between "
         "its pieces)"},
        {"the pieces joined are not the whole recorded",
         [](PiecedTree* t) {
             t->edit_record("DISK005.IMG", [](DisketteRecord* record) {
                 record->files.back().piece.whole_sha256 = std::string(64, 'e');
             });
         },
         ": failed its check: the pieces joined: its SHA-256 is not the recorded one"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PiecedTree tree;
        tree.make_with_film();
        row.damage(&tree);
        ProcessResult result = tree.restore({tree.stack, tree.target});
        EXPECT_EQ(result.status, 1) << result.output;
        std::string message = with_stack(row.message, tree.stack);
        EXPECT_TRUE(holds(result.output, film + message)) << result.output;
        EXPECT_TRUE(holds(result.output, "9 of 10 files restored")) << result.output;
        EXPECT_FALSE(file_exists(tree.target + "/" + film));
        expect_nothing_aside(tree.target);
    }
}

// --- The target is never left or overwritten ----------------------------------------

TEST_F(RestoreTest, LeavesWhatTheTargetHoldsAlone) {
    scratch.make_folder("restored/SUB2");
    scratch.write("restored/top.txt", "mine");
    scratch.write("outside/keep", "outside");
    ASSERT_EQ(symlink(scratch.path("outside").c_str(), (target + "/SUB1").c_str()), 0);
    ASSERT_EQ(symlink(scratch.path("outside/keep").c_str(), (target + "/SUB2/r.txt").c_str()), 0);
    std::string deep = file_named("one/two/three/deep.dat").bytes;
    scratch.write("restored/one/two/three/deep.dat", deep);  // already there, intact

    ProcessResult result = restore({stack, target});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(read_file(target + "/top.txt"), "mine");
    const char* const left_alone[] = {
        "top.txt: the target holds a different file of that name; left as it is",
        "SUB2/r.txt: the target holds a symbolic link of that name; left as it is",
        "SUB1/r.txt: SUB1 is a symbolic link in the target; it is not followed",
        "SUB1/notes.txt: SUB1 is a symbolic link in the target; it is not followed",
        "SUB1/empty: SUB1 is a symbolic link in the target; it is not followed",
    };
    for (const char* said : left_alone) EXPECT_TRUE(holds(result.output, said)) << result.output;
    EXPECT_EQ(folder_names(scratch.path("outside")), std::vector<std::string>{"keep"});
    EXPECT_EQ(read_file(scratch.path("outside/keep")), "outside");
    EXPECT_EQ(read_file(target + "/.profile"), file_named(".profile").bytes);
    EXPECT_TRUE(holds(result.output, "4 of 9 files restored (1 already there)")) << result.output;
    EXPECT_TRUE(holds(result.output, "Not restored: 2 left as found in the target, 3 refused."))
        << result.output;
    expect_nothing_aside(target);
}

TEST_F(RestoreTest, RefusesRecordedPathsThatLeaveTheTarget) {
    const struct {
        std::string recorded;  // the host path in the record
        std::string said;      // after the path
    } rows[] = {
        {"../../escape.txt", ": its recorded path holds \"..\""},
        {"/etc/passwd",
         ": recorded from outside the folder its run started in (" + source + "); not restored"},
        {"SUB/../../up.txt", ": its recorded path holds \"..\""},
        {"fine/../still-inside.txt", ": its recorded path holds \"..\""},
    };
    const std::string digest = sha256_hex("x", 1);
    std::string record_text = "# dfill diskette record\nserial\tD15C-0001\nstart\t" + source + "\n";
    for (const auto& row : rows)
        record_text += "file\tTOP.TXT\t\t3000\t1\t-\t" + digest + "\t" + row.recorded + "\n";
    ASSERT_TRUE(write_file(stack + "/DISK001.TXT", record_text));
    ProcessResult result = restore({stack + "/DISK001.IMG", target});
    EXPECT_EQ(result.status, 1) << result.output;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.recorded);
        EXPECT_TRUE(holds(result.output, row.recorded + row.said)) << result.output;
    }
    EXPECT_TRUE(folder_names(target).empty());
    EXPECT_FALSE(file_exists(scratch.path("escape.txt")));
    EXPECT_FALSE(file_exists(scratch.path("home/ann/up.txt")));
}

// --- Records ------------------------------------------------------------------------

TEST_F(RestoreTest, ReportsBadRecordsAndImagesWithoutOne) {
    std::string text = read_file(stack + "/DISK003.TXT");
    text += "file\tbroken\n";
    ASSERT_TRUE(write_file(stack + "/DISK003.TXT", text));
    unlink((stack + "/DISK001.TXT").c_str());
    ProcessResult result = restore({stack, target});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(holds(result.output, stack + "/DISK003.TXT: line ")) << result.output;
    EXPECT_TRUE(holds(result.output, "that line is left out")) << result.output;
    EXPECT_TRUE(holds(result.output,
                      stack + "/DISK001.IMG: no record of this diskette; its files are left out"))
        << result.output;
    EXPECT_TRUE(file_exists(target + "/SUB1/notes.txt"));

    result = restore({stack + "/DISK001.IMG", target});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(holds(result.output, "DISK001.IMG: no record of this diskette")) << result.output;
}

// A file copied from another diskette has no host path: it is named, with
// where it is, and not restored. A record set aside when a new diskette took
// its image's name is named and left out.
TEST_F(RestoreTest, NamesWhatHasNoPlaceInTheTree) {
    std::string record_path = stack + "/DISK003.TXT";
    DisketteRecord record;
    std::vector<RecordProblem> problems;
    std::string message;
    ASSERT_EQ(load_diskette_record(record_path, &record, &problems, &message), RecordStatus::read);
    RecordedFile copied = recorded(file_named("SUB1/notes.txt"));
    copied.host_path.clear();
    record_stored(&record, "AGAIN.TXT", {copied});
    ASSERT_TRUE(save_diskette_record(record_path, record, &message)) << message;
    std::string aside = stack + "/DISK002.TXT.old-20261222T101500";
    ASSERT_TRUE(write_file(aside, read_file(stack + "/DISK001.TXT")));

    ProcessResult result = restore({stack, target});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(holds(result.output, "AGAIN.TXT: on " + stack +
                                         "/DISK003.IMG, copied there from another diskette, not "
                                         "from a host file: no host path is recorded for it"))
        << result.output;
    EXPECT_TRUE(holds(result.output, aside + ": a record set aside")) << result.output;
    EXPECT_TRUE(holds(result.output, "9 of 10 files restored")) << result.output;
    expect_same_tree(target, source);

    ProcessResult listed = restore({"--list", stack});
    EXPECT_TRUE(holds(listed.output, "\t" + stack + "/DISK003.IMG\tAGAIN.TXT\t\n"))
        << listed.output;
    EXPECT_EQ(std::count(listed.output.begin(), listed.output.end(), '\n'), 11)
        << "ten files and the record set aside";
}

// A file found on a diskette without a line of its own (a command killed
// before it wrote one) comes back by its name on the diskette below
// unrecorded/, checked against the digest it was found with; the run says
// so and does not end as if the tree were whole.
TEST_F(RestoreTest, RestoresAFileOfUnknownOriginByItsName) {
    std::string image = stack + "/DISK003.IMG";
    std::string extra = pattern_bytes(4321, 9);
    write_host_file(scratch.path("EXTRA.TXT"), extra);
    ASSERT_EQ(mtools({"mcopy", "-i", image, scratch.path("EXTRA.TXT"), "::EXTRA.TXT"}), 0);
    std::string record_path = stack + "/DISK003.TXT";
    DisketteRecord record;
    std::vector<RecordProblem> problems;
    std::string message;
    ASSERT_EQ(load_diskette_record(record_path, &record, &problems, &message), RecordStatus::read);
    RecordedFile found;
    found.name = "EXTRA.TXT";
    found.size = static_cast<std::int64_t>(extra.size());
    found.mtime = first_time;
    found.sha256 = sha256_hex(extra.data(), extra.size());
    found.origin_unknown = true;
    record.files.push_back(found);
    found.name = "../../OUT.TXT";  // written by hand: it must not lead out
    record.files.push_back(found);
    ASSERT_TRUE(save_diskette_record(record_path, record, &message)) << message;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "restored" : "already there");
        ProcessResult result = restore({stack, target});
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_EQ(read_file(target + "/unrecorded/DISK003.IMG/EXTRA.TXT"), extra);
        EXPECT_TRUE(holds(result.output, "unrecorded/DISK003.IMG/EXTRA.TXT: found on " + image +
                                             " without a line of its own in the record"))
            << result.output;
        EXPECT_TRUE(holds(result.output, "1 file of unknown origin is below unrecorded/"))
            << result.output;
        EXPECT_TRUE(holds(result.output,
                          "unrecorded/DISK003.IMG/../../OUT.TXT: its name on the "
                          "diskette holds \"..\""))
            << result.output;
        EXPECT_TRUE(holds(result.output, "10 of 11 files restored")) << result.output;
        EXPECT_FALSE(file_exists(scratch.path("OUT.TXT")));
        EXPECT_FALSE(file_exists(target + "/OUT.TXT"));
    }
    EXPECT_EQ(folder_names(target + "/unrecorded/DISK003.IMG"),
              std::vector<std::string>{"EXTRA.TXT"});
}

// Another diskette's record beside an image is not used for it: the image's
// own files come back by their names on it below unrecorded/, the record's
// files are looked for on their own diskette, and the run says so and does
// not end with 0.
TEST_F(RestoreTest, TakesAnImageWhoseRecordIsAnothersByItsFiles) {
    ASSERT_TRUE(write_file(stack + "/DISK003.TXT", read_file(stack + "/DISK002.TXT")));
    std::string unrecorded = target + "/unrecorded/DISK003.IMG";

    ProcessResult result = restore({stack, target});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(holds(result.output, stack + "/DISK003.IMG: its record " + stack +
                                         "/DISK003.TXT is diskette D15C-0002's, not this one's "
                                         "(D15C-0003), and is not used for it"))
        << result.output;
    EXPECT_TRUE(holds(result.output, "Some records are other diskettes'")) << result.output;
    EXPECT_TRUE(holds(result.output, "2 files of unknown origin are below unrecorded/"))
        << result.output;
    EXPECT_EQ(folder_names(unrecorded), (std::vector<std::string>{"EMPTY", "NOTES.TXT"}));
    EXPECT_EQ(read_file(unrecorded + "/NOTES.TXT"), file_named("SUB1/notes.txt").bytes);
    EXPECT_EQ(read_file(unrecorded + "/EMPTY"), "");
    EXPECT_FALSE(file_exists(target + "/SUB1/notes.txt")) << "no record places it";
    // The files of the diskette that the record is of come from that diskette.
    for (const char* path : {".profile", "one/two/three/deep.dat", "SUB1/r.txt", "SUB2/r.txt"})
        EXPECT_EQ(read_file(target + "/" + path), file_named(path).bytes) << path;

    // Listed so, by their names on the image, without a host path.
    ProcessResult listed = restore({"--list", stack});
    EXPECT_EQ(listed.status, 1) << listed.output;
    EXPECT_TRUE(holds(listed.output, "\t" + stack + "/DISK003.IMG\tNOTES.TXT\t\n"))
        << listed.output;
}

// Host paths show in messages as they are, blanks too wherever they stand;
// only what a terminal would act on is escaped.
TEST_F(RestoreTest, ShowsHostPathsInMessagesAsTheyAre) {
    struct Row {
        std::string folder;  // of the image, below the scratch folder
        std::string shown;   // as the messages show it
    } rows[] = {
        {"my stack", "my stack"},       {"stack ", "stack "},        {" stack", " stack"},
        {"back\\slash", "back\\slash"}, {"new\nline", "new\\nline"}, {"esc\x1b[2J", "esc\\x1B[2J"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        std::string folder = scratch.path(row.folder);
        scratch.make_folder(row.folder);
        ASSERT_TRUE(write_file(folder + "/DISK001.TXT", read_file(stack + "/DISK001.TXT")));
        ASSERT_TRUE(write_file(folder + "/DISK001.IMG", std::string(1474560, '\0')));
        ProcessResult result = restore({folder, scratch.path("restored-" + row.folder)});
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_TRUE(
            holds(result.output, "Invalid media type reading drive: " + scratch.path(row.shown) +
                                     "/DISK001.IMG is no FAT diskette"))
            << result.output;
        EXPECT_TRUE(holds(result.output, "as below " + source + ".")) << result.output;
    }
}

// An image read back from a real diskette with dd, named anything, finds the
// record kept by its serial in the data folder (as a block device's is).
TEST_F(RestoreTest, FindsARecordKeptByTheSerial) {
    EnvironmentLookup environment = [this](const std::string& name, std::string* value) {
        if (name != "XDG_DATA_HOME")
            return false;
        *value = scratch.path("data");
        return true;
    };
    std::string kept = diskette_record_by_serial(0xD15C0003, environment);
    scratch.make_folder("data/dfill/records");
    ASSERT_EQ(rename((stack + "/DISK003.TXT").c_str(), kept.c_str()), 0);
    ASSERT_EQ(rename((stack + "/DISK003.IMG").c_str(), scratch.path("floppy.img").c_str()), 0);
    ProcessResult result = restore({scratch.path("floppy.img"), target});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(read_file(target + "/SUB1/notes.txt"), file_named("SUB1/notes.txt").bytes);
}

TEST_F(RestoreTest, SaysHowItIsUsed) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{}, {stack}, {"--list"}, {"-x", stack, target}}) {
        ProcessResult result = restore(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(holds(result.output, "usage: dfill-restore [-v] SOURCE ... TARGET\n"))
            << result.output;
    }
    ProcessResult result = restore({scratch.path("none"), target});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(holds(result.output, scratch.path("none") + ": No such file or directory"));
}

// --- On a terminal ---------------------------------------------------------------------

TEST_F(RestoreTest, ShowsProgressOnATerminal) {
    PtySession session;
    PtyOptions options;
    options.argv = {DFILL_RESTORE, stack, target};
    ASSERT_TRUE(session.start(options));
    EXPECT_EQ(session.wait_exit(), 0) << session.transcript();
    EXPECT_TRUE(holds(session.transcript(), "diskette 1 of 3, ")) << session.transcript();
    EXPECT_TRUE(holds(session.transcript(), "\r\033[K")) << "the progress line is cleared";
    EXPECT_TRUE(holds(session.screen(), "9 of 9 files restored")) << session.screen();
}
