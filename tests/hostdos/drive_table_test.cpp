// Tests of the drive table: what each kind of setting stands for, and the
// defaults of A:, C: and Z:.
#include "hostdos/world/drive_table.h"

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "world_fixture.h"

TEST(DriveTable, SettingsAreClassifiedByWhatThePathIs) {
    TempFolder tree;
    tree.write("disk.bin", "");
    tree.make_folder("stick");
    tree.make_folder("folder.img");
    struct Row {
        std::string path;
        DriveKind kind;
    } rows[] = {
        {tree.path("disk.bin"), DriveKind::Image},  // a regular file, whatever its name
        {tree.path("new.img"), DriveKind::Image},   // missing, with an image suffix
        {tree.path("NEW.Ima"), DriveKind::Image},
        {tree.path("new.imgx"), DriveKind::HostFolder},  // missing, any other name
        {tree.path("stick"), DriveKind::HostFolder},
        {tree.path("folder.img"), DriveKind::HostFolder},  // an existing folder stays one
        {"/dev/null", DriveKind::HostFolder},              // a character device is no disk
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(classify_drive_path(row.path), row.kind);
    }
}

TEST(DriveTable, DefaultsAndSettings) {
    struct Row {
        const char* what;
        std::map<std::string, std::string> environment;
        int drive;  // 0 for A:
        DriveKind kind;
        std::string path;
    } rows[] = {
        {"A: in the XDG data folder",
         {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}},
         0,
         DriveKind::Changer,
         "/x/data/dfill/A"},
        {"A: in the home folder",
         {{"HOME", "/h"}},
         0,
         DriveKind::Changer,
         "/h/.local/share/dfill/A"},
        {"a relative XDG folder is ignored",
         {{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}},
         0,
         DriveKind::Changer,
         "/h/.local/share/dfill/A"},
        {"no A: without either", {}, 0, DriveKind::None, ""},
        {"A: as set",
         {{"DFILL_DRIVE_A", "changer:stack"}, {"HOME", "/h"}},
         0,
         DriveKind::Changer,
         "/start/stack"},
        {"C: is the host root", {}, 2, DriveKind::HostFolder, "/"},
        {"C: as set", {{"DFILL_DRIVE_C", "/srv/c"}}, 2, DriveKind::HostFolder, "/srv/c"},
        {"an empty setting is none", {{"DFILL_DRIVE_B", ""}}, 1, DriveKind::None, ""},
        {"Z: is the bundled folder", {}, 25, DriveKind::Bundled, "/bundle"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DriveTable table;
        std::string message;
        ASSERT_EQ(read_drive_table(environment_of(row.environment), "/start", "/bundle", &table,
                                   &message),
                  0)
            << message;
        EXPECT_EQ(table[row.drive].kind, row.kind);
        EXPECT_EQ(table[row.drive].path, row.path);
    }
}

TEST(DriveTable, FormatSettingsSetTheSizeOfADrivesDiskettes) {
    struct Row {
        const char* what;
        std::map<std::string, std::string> environment;
        int drive;           // 0 for A:
        const char* format;  // its diskettes' size; null when the table is refused
    } rows[] = {
        {"1.44M without a setting", {{"HOME", "/h"}}, 0, "1.44M"},
        {"the default changer's", {{"HOME", "/h"}, {"DFILL_FORMAT_A", "720K"}}, 0, "720K"},
        {"a changer set",
         {{"DFILL_DRIVE_B", "changer:/s"}, {"DFILL_FORMAT_B", "2.88m"}},
         1,
         "2.88M"},
        {"an image's", {{"DFILL_DRIVE_B", "/d.img"}, {"DFILL_FORMAT_B", "1200K"}}, 1, "1.2M"},
        {"an empty setting is none", {{"DFILL_FORMAT_B", ""}}, 1, "1.44M"},
        {"a size DOS has not", {{"DFILL_FORMAT_B", "1.6M"}}, 1, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DriveTable table;
        std::string message;
        int rc = read_drive_table(environment_of(row.environment), "/start", "/bundle", &table,
                                  &message);
        if (!row.format) {
            EXPECT_NE(rc, 0);
            EXPECT_EQ(message,
                      "DFILL_FORMAT_B=1.6M: not a diskette size; the sizes are 160K, 180K, 320K, "
                      "360K, 720K, 1.2M, 1.44M or 2.88M");
            continue;
        }
        ASSERT_EQ(rc, 0) << message;
        EXPECT_STREQ(table[row.drive].format->name, row.format);
    }
}
