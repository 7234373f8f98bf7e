// Trees on diskettes (/T): each file copied into its folder below the start
// folder, the room of that folder asked before a copy, and E erasing the
// folders too.
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "fill/copy_entry.h"
#include "fill/diskette.h"
#include "fill/fill_loop.h"
#include "state/program_state.h"
#include "system_test_support.h"

namespace {

class TreesTest : public SystemTest {
   protected:
    void SetUp() override {
        SystemTest::SetUp();
        std::snprintf(program_state.dest, sizeof program_state.dest, "A:");
        std::snprintf(program_state.start_dir, sizeof program_state.start_dir, "C:\\WORK");
        program_state.keep_trees = 1;
    }
    // Catalogues the file of this full path ("C:\WORK\SUB\R.TXT"), its
    // folders and the file put in the fake tree first.
    CatalogEntry* catalogue(const std::string& path, std::int64_t size) {
        std::size_t cut = path.find_last_of('\\');
        std::string folder = path.substr(0, cut);
        for (std::size_t at = folder.find('\\', 3); at != std::string::npos;
             at = folder.find('\\', at + 1))
            if (!fake::exists(folder.substr(0, at)))
                fake::add_folder(folder.substr(0, at));
        if (!fake::exists(folder))
            fake::add_folder(folder);
        fake::add_file(path, size);
        // A file of the start folder is catalogued under the folder and a
        // backslash, as the scan catalogues it.
        char dir_path[path_capacity];
        std::snprintf(dir_path, sizeof dir_path, "%s",
                      (folder == program_state.start_dir ? folder + "\\" : folder).c_str());
        FindRecord record = make_record(path.substr(cut + 1), size);
        EXPECT_EQ(add_file_entry(dir_path, &record), 1);
        for (const CatalogEntry* e : file_entries())
            if (e->find_record.size == size && path.substr(cut + 1) == e->find_record.name)
                return const_cast<CatalogEntry*>(e);
        return nullptr;
    }
    std::vector<int> statuses() {
        std::vector<int> s;
        for (const CatalogEntry* e : file_entries()) s.push_back(e->status);
        return s;
    }
};

DiskFreeSpace bytes(std::int64_t free) {
    return fake::free_bytes(free, 1457664);
}

}  // namespace

// The copy goes into the file's folder below the start folder, which XCOPY
// and PKZIP make when it is missing, and is read back from there; a file of
// the start folder goes where it goes without /T.
TEST_F(TreesTest, EachFileIsCopiedIntoItsFolder) {
    const std::string deep = "C:\\" + std::string(60, 'P') + "\\" + std::string(63, 'Q');
    struct Case {
        const char* name;
        int pkzip;
        const char* start;
        std::string path;
        std::string command;
        std::string read_back;
        std::string on_diskette;
    } cases[] = {
        {"the start folder", 0, "C:\\WORK", "C:\\WORK\\A.TXT",
         "xcopy C:\\WORK\\A.TXT  A:", "copy A:A.TXT NUL", "A:\\A.TXT"},
        {"a folder below", 0, "C:\\WORK", "C:\\WORK\\SUB\\DEEP\\R.TXT",
         "xcopy C:\\WORK\\SUB\\DEEP\\R.TXT  A:SUB\\DEEP\\", "copy A:SUB\\DEEP\\R.TXT NUL",
         "A:\\SUB\\DEEP\\R.TXT"},
        {"an archive in its folder", 1, "C:\\WORK", "C:\\WORK\\SUB\\README",
         "pkzip -a A:SUB\\README.zip  C:\\WORK\\SUB\\README ", "copy A:SUB\\README.ZIP NUL",
         "A:\\SUB\\README.ZIP"},
        {"a .ZIP file in its folder under /Z", 1, "C:\\WORK", "C:\\WORK\\SUB\\DATA.ZIP",
         "xcopy C:\\WORK\\SUB\\DATA.ZIP  A:SUB\\", "copy A:SUB\\DATA.ZIP NUL", "A:\\SUB\\DATA.ZIP"},
        {"started at a root", 0, "C:\\", "C:\\SUB\\R.TXT", "xcopy C:\\SUB\\R.TXT  A:SUB\\",
         "copy A:SUB\\R.TXT NUL", "A:\\SUB\\R.TXT"},
        // A folder of 127 characters below a root: the longest command runs
        // whole.
        {"the longest archive command", 1, "C:\\", deep + "\\ABCDEFGH.TXT",
         "pkzip -a A:" + deep.substr(3) + "\\ABCDEFGH.zip  " + deep + "\\ABCDEFGH.TXT ",
         "copy A:" + deep.substr(3) + "\\ABCDEFGH.ZIP NUL",
         "A:\\" + deep.substr(3) + "\\ABCDEFGH.ZIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::snprintf(program_state.start_dir, sizeof program_state.start_dir, "%s", c.start);
        program_state.use_pkzip = c.pkzip;
        CatalogEntry* entry = catalogue(c.path, 10);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(fill_diskette(), NothingLeft);
        EXPECT_EQ(fake::command_lines(), (std::vector<std::string>{c.command, c.read_back}));
        EXPECT_TRUE(fake::exists(c.on_diskette));
        EXPECT_EQ(std::string(program_state.target_name),
                  c.read_back.substr(5, c.read_back.size() - 9));
        EXPECT_EQ(entry->status, Copied);
        TearDown();
    }
    EXPECT_EQ(deep.size(), 127u);
    EXPECT_EQ(cases[5].command.size(), 291u) << "beyond the 214 of a flat copy";
}

// Files of one name in two folders are two files on the diskette, and under
// /Z two archives: the archive this run made in one folder is not the one
// of the same base name in another, which is the user's and never added to.
TEST_F(TreesTest, SameNamesInDifferentFoldersDoNotClash) {
    struct Case {
        const char* name;
        int pkzip;
        bool users_archive;  // A:\SUB2\R.ZIP is on the diskette before the fill
        std::vector<std::string> lines;
        std::vector<int> statuses;
    } cases[] = {
        {"plain copies",
         0,
         false,
         {"xcopy C:\\WORK\\SUB1\\R.TXT  A:SUB1\\", "copy A:SUB1\\R.TXT NUL",
          "xcopy C:\\WORK\\SUB2\\R.TXT  A:SUB2\\", "copy A:SUB2\\R.TXT NUL",
          "xcopy C:\\WORK\\R.TXT  A:", "copy A:R.TXT NUL"},
         {Copied, Copied, Copied}},
        {"archives",
         1,
         false,
         {"pkzip -a A:SUB1\\R.zip  C:\\WORK\\SUB1\\R.TXT ", "copy A:SUB1\\R.ZIP NUL",
          "pkzip -a A:SUB2\\R.zip  C:\\WORK\\SUB2\\R.TXT ", "copy A:SUB2\\R.ZIP NUL",
          "pkzip -a A:R.zip  C:\\WORK\\R.TXT ", "copy A:R.ZIP NUL"},
         {Copied, Copied, Copied}},
        {"the user's archive in the other folder",
         1,
         true,
         {"pkzip -a A:SUB1\\R.zip  C:\\WORK\\SUB1\\R.TXT ", "copy A:SUB1\\R.ZIP NUL",
          "pkzip -a A:R.zip  C:\\WORK\\R.TXT ", "copy A:R.ZIP NUL"},
         {Copied, NotCopied, Copied}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        program_state.use_pkzip = c.pkzip;
        catalogue("C:\\WORK\\SUB1\\R.TXT", 300);
        catalogue("C:\\WORK\\SUB2\\R.TXT", 200);
        catalogue("C:\\WORK\\R.TXT", 100);
        if (c.users_archive) {
            fake::add_folder("A:\\SUB2");
            fake::add_file("A:\\SUB2\\R.ZIP", 50);
        }
        fake::keys_from_file();  // a fill that has files left ends at once
        fill_diskette();
        EXPECT_EQ(fake::command_lines(), c.lines);
        EXPECT_EQ(statuses(), c.statuses);
        EXPECT_EQ(fake::size_of("A:\\SUB2\\R.ZIP"), c.users_archive ? 50 : c.pkzip ? 200 : -1);
        TearDown();
    }
}

// The pick is made against the drive's free clusters, whatever slots its
// root has left (row 1 shows that figure); a file whose own folder has less
// room (a full root for a file of the start folder or a folder still to be
// made there, a folder that must grow) is passed over for the diskette
// without an attempt, and the next largest goes instead. Without /T a full
// root reads 0, as before.
TEST_F(TreesTest, AFileIsChosenOnlyWhenItsFolderHasRoom) {
    struct Case {
        const char* name;
        int trees;
        bool root_full;
        std::int64_t start_room, sub_room, new_room;  // of A:.\, A:SUB\, A:NEW\ (to be made)
        std::vector<std::string> copied;              // the xcopy lines
        const char* row1;
    } cases[] = {
        {"every folder has the drive's room",
         1,
         false,
         1000,
         1000,
         999,
         {"xcopy C:\\WORK\\BIG  A:", "xcopy C:\\WORK\\SUB\\MID  A:SUB\\",
          "xcopy C:\\WORK\\NEW\\SMALL  A:NEW\\"},
         "A:   reports         1000 bytes available"},
        {"a folder with less room",
         1,
         false,
         1000,
         250,
         999,
         {"xcopy C:\\WORK\\BIG  A:", "xcopy C:\\WORK\\NEW\\SMALL  A:NEW\\"},
         "A:   reports         1000 bytes available"},
        {"a full root",
         1,
         true,
         0,
         1000,
         0,
         {"xcopy C:\\WORK\\SUB\\MID  A:SUB\\"},
         "A:   reports         1000 bytes available"},
        {"without /T a full root reads 0",
         0,
         true,
         0,
         1000,
         0,
         {},
         "A:   reports            0 bytes available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        program_state.keep_trees = c.trees;
        catalogue("C:\\WORK\\BIG", 600);
        catalogue("C:\\WORK\\SUB\\MID", 300);
        catalogue("C:\\WORK\\NEW\\SMALL", 50);
        fake::add_folder("A:\\SUB");
        // The drive's figure, whatever its root holds, and DOS's, which is 0
        // once the root is full.
        fake::script_folder_free_space("A:", {bytes(1000)});
        fake::script_free_space('A', {bytes(c.root_full ? 0 : 1000)});
        fake::script_folder_free_space("A:.\\", {bytes(c.start_room)});
        fake::script_folder_free_space("A:SUB\\", {bytes(c.sub_room)});
        fake::script_folder_free_space("A:NEW\\", {bytes(c.new_room)});
        fake::keys_from_file();
        fill_diskette();
        std::vector<std::string> copies;
        for (const std::string& line : fake::command_lines())
            if (line.rfind("xcopy", 0) == 0)
                copies.push_back(line);
        EXPECT_EQ(copies, c.copied);
        EXPECT_EQ(fake::row(1), c.row1);
        TearDown();
    }
}

// E under /T erases the files in the diskette's folders too and removes the
// folders it leaves empty; the files it took off are left to copy again,
// found by their paths in folders.
TEST_F(TreesTest, EraseTakesTheFoldersAndPutsTheirFilesBack) {
    fake::add_folder("C:\\WORK\\SUB");
    fake::add_folder("C:\\WORK\\SUB\\DEEP");
    fake::add_folder("C:\\WORK\\SUB2");
    fake::add_file("C:\\WORK\\TOP.TXT", 300);
    fake::add_file("C:\\WORK\\SUB\\DEEP\\R.TXT", 200);
    fake::add_file("C:\\WORK\\SUB2\\R.TXT", 100);
    fake::add_file("C:\\WORK\\LAST", 10);
    // The fill stops after three files: a key during the third read-back.
    fake::during_command(6, [] { fake::press_now("k"); });
    fake::type_keys("ae!q");
    RunResult result = run_dfill({"*.*", "a:", "/S", "/T"});
    EXPECT_TRUE(result.left_through_end_process);
    std::vector<std::string> lines = fake::command_lines();
    ASSERT_EQ(lines.size(), 7u);
    // LAST, a small file of TOP.TXT's folder, follows it.
    EXPECT_EQ(lines[2], "xcopy C:\\WORK\\LAST  A:");
    EXPECT_EQ(lines[4], "xcopy C:\\WORK\\SUB\\DEEP\\R.TXT  A:SUB\\DEEP\\");
    EXPECT_EQ(lines[6], "erase A:*.* /S");
    EXPECT_EQ(fake::commands()[6].screen[0], "erase A:*.* /S") << "shown on its own first";
    EXPECT_TRUE(fake::names_in("A:\\").empty());
    EXPECT_EQ(statuses(), (std::vector<int>{NotCopied, NotCopied, NotCopied, NotCopied}));
    EXPECT_NE(fake::output().find("Left: 4 files"), std::string::npos);
}

// Under /T the small files (at most 64 clusters) of the folder a file was
// just copied into follow it before the next largest file of the whole
// catalogue; a larger one of that folder waits its turn, and without /T
// the order is by size alone.
TEST_F(TreesTest, AFolderSmallFilesFollowItsFile) {
    struct Case {
        const char* name;
        int trees;
        std::vector<std::string> copied;  // the copy commands, in order
    } cases[] = {
        {"with /T",
         1,
         {"xcopy C:\\WORK\\A\\BIG  A:A\\", "xcopy C:\\WORK\\A\\LITTLE  A:A\\",
          "xcopy C:\\WORK\\A\\TINY  A:A\\", "xcopy C:\\WORK\\B\\MEDIUM  A:B\\",
          "xcopy C:\\WORK\\B\\SMALL  A:B\\", "xcopy C:\\WORK\\A\\LARGER  A:A\\"}},
        {"without /T",
         0,
         {"xcopy C:\\WORK\\A\\BIG  A:", "xcopy C:\\WORK\\B\\MEDIUM  A:",
          "xcopy C:\\WORK\\A\\LARGER  A:", "xcopy C:\\WORK\\B\\SMALL  A:",
          "xcopy C:\\WORK\\A\\LITTLE  A:", "xcopy C:\\WORK\\A\\TINY  A:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        program_state.keep_trees = c.trees;
        catalogue("C:\\WORK\\A\\BIG", 400000);
        catalogue("C:\\WORK\\B\\MEDIUM", 300000);
        catalogue("C:\\WORK\\A\\LARGER", 32769);  // over 64 clusters of 512 bytes
        catalogue("C:\\WORK\\B\\SMALL", 3000);
        catalogue("C:\\WORK\\A\\LITTLE", 2000);
        catalogue("C:\\WORK\\A\\TINY", 10);
        fake::keys_from_file();
        fill_diskette();
        std::vector<std::string> copies;
        for (const std::string& line : fake::command_lines())
            if (line.rfind("xcopy ", 0) == 0)
                copies.push_back(line);
        EXPECT_EQ(copies, c.copied);
        EXPECT_EQ(statuses(), std::vector<int>(6, Copied));
        TearDown();
    }
}
