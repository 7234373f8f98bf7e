// The record a destination folder keeps at its top, on temporary folders:
// the lines of what is stored (a piece's fields, an archive's members), of
// what is removed and renamed; a damaged record refusing every change; the
// folder's serial, which moves with it; the record seen by no listing; and
// which drives of a world keep one.
#include "hostdos/volumes/folder_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "file_io.h"
#include "hostdos/host/sha256.h"
#include "hostdos/names/short_names.h"
#include "hostdos/names/stable_hash.h"
#include "hostdos/records/record_file.h"
#include "hostdos/records/record_location.h"
#include "hostdos/records/record_text.h"
#include "hostdos/volumes/host_folder_volume.h"
#include "temp_folder.h"
#include "world_fixture.h"

namespace {

std::unique_ptr<Volume> destination(const std::string& root) {
    HostFolderOptions options;
    options.keeps_record = true;
    return make_host_folder_volume(root, options);
}

DisketteRecord record_of(const std::string& root) {
    DisketteRecord record;
    std::vector<RecordProblem> problems;
    std::string message;
    EXPECT_EQ(load_diskette_record(folder_record_path(root), &record, &problems, &message),
              RecordStatus::read)
        << message;
    return record;
}

std::map<std::string, const RecordedFile*> lines_by_name(const DisketteRecord& record) {
    std::map<std::string, const RecordedFile*> lines;
    for (const RecordedFile& line : record.files) lines[line.name + "|" + line.member] = &line;
    return lines;
}

std::string digest_of(const std::string& bytes) {
    return sha256_hex(bytes.data(), bytes.size());
}

class FolderRecordTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_FALSE(tree.root().empty());
        tree.make_folder("stick/SUB");
        tree.write("src/report.txt", "a report\r\n");
        tree.write("src/whole.bin", "0123456789abcdefghij");
        stick = tree.path("stick");
    }
    StoreRecord from(const std::string& name) {
        StoreRecord record;
        record.start = tree.path("src");
        record.host_path = tree.path("src/" + name);
        return record;
    }
    TempFolder tree;
    std::string stick;
};

TEST_F(FolderRecordTest, EveryChangeOfTheFolderIsInItsRecord) {
    auto volume = destination(stick);
    std::string message;
    ASSERT_EQ(volume->store_file("\\", "REPORT.TXT", "report.txt", tree.path("src/report.txt"),
                                 1600000000, from("report.txt"), &message),
              0)
        << message;
    StoreSource range(tree.path("src/whole.bin"));
    range.range = true;
    range.offset = 8;
    range.length = 8;
    StoreRecord piece = from("whole.bin");
    piece.piece = {2, 3, 8, 20, ""};
    ASSERT_EQ(volume->store_file("\\SUB", "WHOLE.002", "", range, 1600000002, piece, &message), 0)
        << message;
    StoreRecord archive = from("report.txt");
    RecordedFile member;
    member.member = "REPORT.TXT";
    member.size = 10;
    member.mtime = 1600000000;
    member.sha256 = digest_of("a report\r\n");
    member.start = archive.start;
    member.host_path = archive.host_path;
    archive.members = {member};
    ASSERT_EQ(volume->store_file("\\", "REPORT.ZIP", "", tree.path("src/whole.bin"), 1600000004,
                                 archive, &message),
              0)
        << message;

    DisketteRecord record = record_of(stick);
    EXPECT_EQ(record.serial, fnv1a(stick));
    auto lines = lines_by_name(record);
    ASSERT_EQ(lines.size(), 3u);
    const RecordedFile& report = *lines.at("REPORT.TXT|");
    EXPECT_EQ(report.size, 10);
    EXPECT_EQ(report.mtime, 1600000000);
    EXPECT_EQ(report.sha256, digest_of(read_file(stick + "/report.txt")));
    EXPECT_EQ(report.host_path, tree.path("src/report.txt"));
    const RecordedFile& second = *lines.at("SUB/WHOLE.002|");
    EXPECT_EQ(read_file(stick + "/SUB/WHOLE.002"), "89abcdef");
    EXPECT_EQ(second.sha256, digest_of("89abcdef"));
    EXPECT_EQ(second.size, 8);
    EXPECT_EQ(second.piece.number, 2);
    EXPECT_EQ(second.piece.count, 3);
    EXPECT_EQ(second.piece.offset, 8);
    EXPECT_EQ(second.piece.whole_size, 20);
    EXPECT_EQ(lines.count("REPORT.ZIP|REPORT.TXT"), 1u);

    ASSERT_EQ(volume->rename_entry("\\REPORT.TXT", "R.TXT", &message), 0) << message;
    ASSERT_EQ(volume->remove_file("\\SUB\\WHOLE.002", &message), 0) << message;
    record = record_of(stick);
    lines = lines_by_name(record);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.count("R.TXT|"), 1u);
    EXPECT_EQ(lines.count("REPORT.ZIP|REPORT.TXT"), 1u);
}

// Lines are appended to the record as files are stored; a line left by a
// file removed behind the record's back goes when a new file takes its name.
TEST_F(FolderRecordTest, AppendedLinesReadBackAsTheRecordWritesThem) {
    auto volume = destination(stick);
    std::string message;
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
        ASSERT_EQ(volume->store_file("\\", name, "", tree.path("src/report.txt"), 0,
                                     from("report.txt"), &message),
                  0)
            << message;
    StoreRecord elsewhere;
    elsewhere.start = tree.path("other");
    elsewhere.host_path = tree.path("other/x");
    ASSERT_EQ(volume->store_file("\\SUB", "D.TXT", "", tree.path("src/report.txt"), 0, elsewhere,
                                 &message),
              0)
        << message;
    DisketteRecord record = record_of(stick);
    EXPECT_EQ(read_file(folder_record_path(stick)), format_diskette_record(record));
    ASSERT_EQ(record.files.size(), 4u);
    EXPECT_EQ(record.files[3].start, tree.path("other"));

    ASSERT_EQ(unlink((stick + "/A.TXT").c_str()), 0);
    ASSERT_EQ(volume->store_file("\\", "A.TXT", "", tree.path("src/whole.bin"), 0,
                                 from("whole.bin"), &message),
              0)
        << message;
    record = record_of(stick);
    auto lines = lines_by_name(record);
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.at("A.TXT|")->host_path, tree.path("src/whole.bin"));
}

TEST_F(FolderRecordTest, ADamagedRecordRefusesEveryChangeAndTheFolderStaysAsItIs) {
    tree.write("stick/OLD.TXT", "old");
    std::string damaged = "# dfill diskette record\nserial\t0000-0001\nfile\tbroken\n";
    ASSERT_TRUE(write_file(folder_record_path(stick), damaged));
    auto volume = destination(stick);
    const struct {
        const char* what;
        std::function<int(std::string*)> change;
    } rows[] = {
        {"a new file",
         [&](std::string* m) {
             return volume->store_file("\\", "NEW.TXT", "", tree.path("src/report.txt"), 0, m);
         }},
        {"a file replaced",
         [&](std::string* m) {
             return volume->store_file("\\", "OLD.TXT", "", tree.path("src/report.txt"), 0, m);
         }},
        {"a file removed", [&](std::string* m) { return volume->remove_file("\\OLD.TXT", m); }},
        {"a file renamed",
         [&](std::string* m) { return volume->rename_entry("\\OLD.TXT", "NEW.TXT", m); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string message;
        EXPECT_EQ(row.change(&message), dos_general_failure);
        EXPECT_NE(message.find(folder_record_path(stick) + " (line 3) cannot be read"),
                  std::string::npos)
            << message;
        EXPECT_EQ(folder_names(stick),
                  (std::vector<std::string>{".dfill-record.txt", "OLD.TXT", "SUB"}));
        EXPECT_EQ(read_file(stick + "/OLD.TXT"), "old");
        EXPECT_EQ(read_file(folder_record_path(stick)), damaged);
    }
}

// A stick is known by the serial its record names, wherever it is mounted.
TEST_F(FolderRecordTest, TheSerialMovesWithTheFolder) {
    std::string message;
    ASSERT_EQ(
        destination(stick)->store_file("\\", "A.TXT", "", tree.path("src/report.txt"), 0, &message),
        0)
        << message;
    std::uint32_t serial = 0;
    ASSERT_EQ(destination(stick)->media_id(&serial), 0);
    EXPECT_EQ(serial, fnv1a(stick));
    std::string moved = tree.path("mounted-elsewhere");
    ASSERT_EQ(rename(stick.c_str(), moved.c_str()), 0);
    auto volume = destination(moved);
    std::uint32_t again = 0;
    ASSERT_EQ(volume->media_id(&again), 0);
    EXPECT_EQ(again, serial);
    ASSERT_EQ(volume->store_file("\\", "B.TXT", "", tree.path("src/report.txt"), 0, &message), 0)
        << message;
    DisketteRecord record = record_of(moved);
    EXPECT_EQ(record.serial, serial);
    EXPECT_EQ(record.files.size(), 2u);
}

// No listing of a host folder shows a record, whatever volume lists it, nor
// does its alias name anything.
TEST_F(FolderRecordTest, NoListingOrLookupMeetsTheRecord) {
    tree.write("stick/.dfill-record.txt", "x");
    tree.write("stick/SUB/.dfill-record.txt", "x");
    tree.write("stick/.other", "x");
    auto volume = make_host_folder_volume(stick);
    for (const char* dir : {"\\", "\\SUB"}) {
        SCOPED_TRACE(dir);
        std::vector<DosEntry> entries;
        ASSERT_EQ(volume->list_directory(dir, &entries), 0);
        for (const DosEntry& entry : entries) EXPECT_NE(entry.host_name, ".dfill-record.txt");
        SharedSearchEntries search;
        ASSERT_EQ(volume->list_directory_for_search(dir, &search), 0);
        EXPECT_EQ(search->size(), entries.size());
    }
    std::vector<std::string> aliases =
        short_names_for_folder(stick, {".dfill-record.txt", ".other"});
    DosEntry entry;
    EXPECT_NE(volume->stat_entry("\\" + aliases[0], &entry), 0);
    EXPECT_EQ(volume->stat_entry("\\" + aliases[1], &entry), 0);
}

// A folder a drive setting names is a destination; the host root of the
// default C: and a folder that keeps no record are left without one.
TEST_F(FolderRecordTest, TheFoldersOfDriveSettingsKeepRecords) {
    bool root_had_one = file_exists("/.dfill-record.txt");
    WorldSetup setup;
    setup.environment["DFILL_DRIVE_H"] = stick;
    setup.host_cwd = tree.path("src");
    setup.environment["DFILL_DRIVE_D"] = tree.path("src");
    std::unique_ptr<DosWorld> world;
    std::string message;
    ASSERT_EQ(make_world(setup, &world, &message), 0) << message;
    ASSERT_EQ(
        world->volume(8)->store_file("\\", "A.TXT", "", tree.path("src/report.txt"), 0, &message),
        0)
        << message;
    EXPECT_TRUE(file_exists(folder_record_path(stick)));
    std::string dir;
    ASSERT_TRUE(world->volume(3)->dos_path_of_host(stick + "/SUB", &dir));
    ASSERT_EQ(
        world->volume(3)->store_file(dir, "C.TXT", "", tree.path("src/report.txt"), 0, &message), 0)
        << message;
    EXPECT_TRUE(file_exists(stick + "/SUB/C.TXT"));
    EXPECT_EQ(record_of(stick).files.size(), 1u) << "C: is not the stick's drive";
    EXPECT_EQ(file_exists("/.dfill-record.txt"), root_had_one);
    if (!root_had_one)
        unlink("/.dfill-record.txt");

    auto plain = make_host_folder_volume(tree.path("src"));
    ASSERT_EQ(plain->store_file("\\", "B.TXT", "", tree.path("src/report.txt"), 0, &message), 0);
    EXPECT_FALSE(file_exists(folder_record_path(tree.path("src"))));
}

}  // namespace
