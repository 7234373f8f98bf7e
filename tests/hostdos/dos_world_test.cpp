// Tests of the DOS world: the drive table, the current drive and directory,
// path resolution both ways, and the DOS environment.
#include "hostdos/world/dos_world.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include "hostdos/names/short_names.h"
#include "world_fixture.h"

namespace {

class DosWorldTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_FALSE(tree.root().empty());
        char cwd[PATH_MAX];
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        saved_cwd = cwd;
        tree.make_folder("z");
        tree.write("z/COMMAND.COM", "");
        tree.make_folder("d/work/sub");
        tree.make_folder("d/Long Folder Name");
        setup.environment["DFILL_DRIVE_D"] = tree.path("d");
        setup.bundled_folder = tree.path("z");
        setup.host_cwd = tree.path("d/work");
    }
    void TearDown() override { (void)!chdir(saved_cwd.c_str()); }
    std::unique_ptr<DosWorld> world() {
        std::unique_ptr<DosWorld> made;
        std::string message;
        EXPECT_EQ(make_world(setup, &made, &message), 0) << message;
        return made;
    }
    TempFolder tree;
    WorldSetup setup;
    std::string saved_cwd;
};

TEST_F(DosWorldTest, TheDriveHoldingTheHostDirectoryIsCurrent) {
    std::unique_ptr<DosWorld> w = world();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->current_drive(), 4);
    EXPECT_EQ(w->current_directory_text(4), "D:\\WORK");
    EXPECT_EQ(w->current_directory_text(3), "C:\\");
    EXPECT_TRUE(w->drive_exists(3));   // the host root by default
    EXPECT_TRUE(w->drive_exists(26));  // the bundled commands
    EXPECT_FALSE(w->drive_exists(1));  // no data folder, so no default changer
    EXPECT_FALSE(w->drive_exists(2));
    EXPECT_FALSE(w->drive_exists(27));
    EXPECT_TRUE(w->volume(26)->read_only());
    EXPECT_EQ(w->volume(4)->kind(), VolumeKind::HostFolder);

    // Without a drive of its own, the folder is found on C:.
    setup.environment.erase("DFILL_DRIVE_D");
    w = world();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->current_drive(), 3);
    std::string expected;
    ASSERT_TRUE(w->dos_form_of_host_path(tree.path("d/work"), &expected));
    EXPECT_EQ(w->current_directory_text(3), expected);
    EXPECT_EQ(expected.substr(0, 3), "C:\\");
}

TEST_F(DosWorldTest, UnusableSettingsAreRefusedWithAMessageNamingThem) {
    tree.write("disk.img", "");
    struct Row {
        const char* what;
        std::string name, value;
    } rows[] = {
        {"an image, not yet available", "DFILL_DRIVE_B", tree.path("disk.img")},
        {"a missing image", "DFILL_DRIVE_B", tree.path("new.IMA")},
        {"a changer, not yet available", "DFILL_DRIVE_A", "changer:" + tree.path("stack")},
        {"a changer without a folder", "DFILL_DRIVE_A", "changer:"},
        {"drive Z", "DFILL_DRIVE_Z", tree.path("d")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WorldSetup s = setup;
        s.environment[row.name] = row.value;
        std::unique_ptr<DosWorld> w;
        std::string message;
        int rc = make_world(s, &w, &message);
        if (rc == 0) {
            // Image volumes exist in this build: the setting was honoured.
            EXPECT_NE(row.what, std::string("a changer without a folder"));
            EXPECT_NE(row.what, std::string("drive Z"));
            continue;
        }
        EXPECT_NE(message.find(row.name + "=" + row.value), std::string::npos) << message;
    }
}

TEST_F(DosWorldTest, AStartDirectoryWithoutADosFormIsRefused) {
    struct Row {
        const char* what;
        std::map<std::string, std::string> environment;
        std::string cwd;
    } rows[] = {
        {"on no drive", {{"DFILL_DRIVE_C", tree.path("d/work")}}, tree.path("d")},
        {"too long", {}, ""},
    };
    std::string deep = "d";
    while (deep.size() < 200) deep += "/abcdefgh";
    tree.make_folder(deep);
    rows[1].cwd = tree.path(deep);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WorldSetup s;
        s.environment = row.environment;
        s.host_cwd = row.cwd;
        std::unique_ptr<DosWorld> w;
        std::string message;
        EXPECT_NE(make_world(s, &w, &message), 0);
        EXPECT_FALSE(w);
        EXPECT_NE(message.find(row.cwd), std::string::npos) << message;
    }
}

TEST_F(DosWorldTest, PathsResolveAgainstEachDrivesDirectory) {
    std::unique_ptr<DosWorld> w = world();
    ASSERT_TRUE(w);
    std::string long_folder = short_names_for_folder(tree.path("d"), {"Long Folder Name"})[0];
    struct Row {
        std::string text;
        int rc, drive;
        std::string dir, name;
    } rows[] = {
        {"X.TXT", 0, 4, "\\WORK", "X.TXT"},
        {"sub\\*.txt", 0, 4, "\\WORK\\SUB", "*.TXT"},
        {"D:", 0, 4, "\\WORK", ""},
        {"D:\\", 0, 4, "\\", ""},
        {"..", 0, 4, "\\", ""},
        {"..\\work\\.\\sub\\..\\y", 0, 4, "\\WORK", "Y"},
        {"\\" + long_folder + "\\A", 0, 4, "\\" + long_folder, "A"},
        {"\\LONG FOLDER NAME\\A", dos_path_not_found, 0, "", ""},
        {"d:\\work\\sub\\", 0, 4, "\\WORK\\SUB", ""},
        {"c:\\", 0, 3, "\\", ""},
        {"Z:COMMAND.COM", 0, 26, "\\", "COMMAND.COM"},
        {"Q:X", dos_invalid_drive, 0, "", ""},
        {"NOPE\\X", dos_path_not_found, 0, "", ""},
        {"S*\\X", dos_path_not_found, 0, "", ""},
        {"\\..", dos_path_not_found, 0, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ResolvedPath out;
        EXPECT_EQ(w->resolve(row.text, &out), row.rc);
        if (row.rc != 0)
            continue;
        EXPECT_EQ(out.drive, row.drive);
        EXPECT_EQ(out.dir, row.dir);
        EXPECT_EQ(out.name, row.name);
    }
}

TEST_F(DosWorldTest, ChangingDirectoryMovesTheHostDirectoryOfTheCurrentDriveOnly) {
    std::unique_ptr<DosWorld> w = world();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->change_directory("SUB"), 0);
    EXPECT_EQ(w->current_directory_text(4), "D:\\WORK\\SUB");
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd), tree.path("d/work/sub"));

    ASSERT_EQ(w->change_directory("C:\\"), 0);
    EXPECT_EQ(w->current_drive(), 4);
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd), tree.path("d/work/sub"));

    EXPECT_NE(w->change_directory("NOPE"), 0);
    EXPECT_NE(w->change_directory("..\\..\\WORK\\SUB\\*"), 0);
    EXPECT_EQ(w->current_directory_text(4), "D:\\WORK\\SUB");

    ASSERT_EQ(w->select_drive(3), 0);
    EXPECT_EQ(w->current_drive(), 3);
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd), "/");
    EXPECT_NE(w->select_drive(17), 0);
    EXPECT_EQ(w->current_drive(), 3);
}

TEST_F(DosWorldTest, HostPathsTakeTheirDosFormFromTheLongestDrive) {
    std::unique_ptr<DosWorld> w = world();
    ASSERT_TRUE(w);
    std::string dos;
    ASSERT_TRUE(w->dos_form_of_host_path(tree.path("d/work/sub"), &dos));
    EXPECT_EQ(dos, "D:\\WORK\\SUB");
    ASSERT_TRUE(w->dos_form_of_host_path(tree.path("z"), &dos));
    EXPECT_EQ(dos, "Z:\\");
    ASSERT_TRUE(w->dos_form_of_host_path(tree.path("d/./work/../work"), &dos));
    EXPECT_EQ(dos, "D:\\WORK");
    EXPECT_FALSE(w->dos_form_of_host_path(tree.path("d/missing"), &dos));

    std::string host;
    ASSERT_TRUE(w->host_path_of("Z:\\command.com", &host));
    EXPECT_EQ(host, tree.path("z/COMMAND.COM"));
    ASSERT_TRUE(w->host_path_of("sub", &host));
    EXPECT_EQ(host, tree.path("d/work/sub"));
    EXPECT_FALSE(w->host_path_of("Z:\\NONE.COM", &host));
}

TEST_F(DosWorldTest, TheEnvironmentGivesComspecAndTheDosPath) {
    tree.make_folder("bin one");
    setup.environment["PATH"] =
        tree.path("d/work") + "::relative:" + tree.path("missing") + ":" + tree.path("bin one");
    std::unique_ptr<DosWorld> w = world();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->comspec(), "Z:\\COMMAND.COM");
    std::string bin;
    ASSERT_TRUE(w->dos_form_of_host_path(tree.path("bin one"), &bin));
    std::vector<std::string> expected = {"Z:\\", "D:\\WORK", bin};
    EXPECT_EQ(w->dos_path_list(), expected);

    setup.environment["COMSPEC"] = "D:\\SHELL.EXE";
    EXPECT_EQ(world()->comspec(), "D:\\SHELL.EXE");
    setup.environment["COMSPEC"] = "";
    EXPECT_EQ(world()->comspec(), "");
}

TEST_F(DosWorldTest, TheDosPathMadeEntryByEntryIsTheWholeList) {
    tree.make_folder("bin one");
    setup.environment["PATH"] = tree.path("d/work") + "::" + tree.path("d/work") + ":" +
                                tree.path("missing") + ":" + tree.path("bin one") + ":";
    std::unique_ptr<DosWorld> whole = world();
    ASSERT_TRUE(whole);
    const std::vector<std::string> expected = whole->dos_path_list();
    ASSERT_EQ(expected.size(), 3u);  // Z:\, D:\WORK once, then "bin one"

    // Entries asked for one at a time, a list taken midway, then past the end.
    std::unique_ptr<DosWorld> w = world();
    std::string folder;
    ASSERT_TRUE(w->dos_path_entry(1, &folder));
    EXPECT_EQ(folder, expected[1]);
    ASSERT_TRUE(w->dos_path_entry(0, &folder));
    EXPECT_EQ(folder, expected[0]);
    EXPECT_EQ(w->dos_path_list(), expected);
    ASSERT_TRUE(w->dos_path_entry(2, &folder));
    EXPECT_EQ(folder, expected[2]);
    EXPECT_FALSE(w->dos_path_entry(3, &folder));
    EXPECT_FALSE(world()->dos_path_entry(3, &folder));
}

}  // namespace
