// The scripted platform itself, where the system's tests lean on it behaving
// as DOS does: wildcard matching on 8.3 names, the search order with the dot
// entries, attribute masks, drives and their current folders, free-space
// scripts and the memory service.
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "system_test_support.h"

using FakePlatformTest = SystemTest;

namespace {

std::vector<std::string> found(const std::string& pattern, int mask = 0xFF) {
    std::vector<std::string> names;
    FindRecord record;
    for (int r = find_first(pattern.c_str(), mask, &record); r == 0; r = find_next(&record))
        names.push_back(record.name);
    return names;
}

}  // namespace

TEST_F(FakePlatformTest, WildcardsMatchLikeDos) {
    for (const char* name : {"A.TXT", "AB.TXT", "README", "FILENAME.DAT", "FILXNAME.C", "X.T"})
        fake::add_file(std::string("C:\\WORK\\") + name, 1);
    using V = std::vector<std::string>;
    struct Case {
        const char* pattern;
        V names;
    } cases[] = {
        {"C:\\WORK\\*.*",
         {".", "..", "A.TXT", "AB.TXT", "README", "FILENAME.DAT", "FILXNAME.C", "X.T"}},
        {"C:\\WORK\\*.", {".", "..", "README"}},
        {"C:\\WORK\\*", {".", "..", "README"}},
        {"C:\\WORK\\A?.TXT", {"A.TXT", "AB.TXT"}},
        {"C:\\WORK\\FIL*NAM.*", {"FILENAME.DAT", "FILXNAME.C"}},
        {"C:\\WORK\\*.T?T", {"A.TXT", "AB.TXT"}},
        {"C:\\WORK\\*.T*", {"A.TXT", "AB.TXT", "X.T"}},
        {"c:\\work\\readme", {"README"}},
        {"*.DAT", {"FILENAME.DAT"}},  // the current folder
        {"C:*.C", {"FILXNAME.C"}},
        {"C:\\WORK\\NONE.*", {}},
        {"C:\\NOWHERE\\*.*", {}},
        {"C:\\\\WORK\\*.*", {}},  // a doubled backslash names nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(found(c.pattern), c.names);
    }
}

TEST_F(FakePlatformTest, AttributeMasksAndOpenSearchesSideBySide) {
    fake::add_file("C:\\LABEL", 0, 0x08);
    fake::add_file("C:\\HIDDEN.SYS", 5, 0x06);
    fake::add_file("C:\\PLAIN.TXT", 7, 0x21);
    fake::add_folder("C:\\DIR");
    EXPECT_EQ(found("C:\\*.*"),
              (std::vector<std::string>{"WORK", "LABEL", "HIDDEN.SYS", "PLAIN.TXT", "DIR"}))
        << "the root has no dot entries";
    EXPECT_EQ(found("C:\\*.*", 0x37),
              (std::vector<std::string>{"WORK", "HIDDEN.SYS", "PLAIN.TXT", "DIR"}));
    EXPECT_EQ(found("C:\\*.*", 0x00), std::vector<std::string>{"PLAIN.TXT"});

    FindRecord outer, inner;
    ASSERT_EQ(find_first("C:\\*.*", 0x00, &outer), 0);
    ASSERT_EQ(find_first("C:\\WORK\\*.*", 0xFF, &inner), 0);
    EXPECT_STREQ(inner.name, ".");
    EXPECT_EQ(inner.attribute, 0x10);
    EXPECT_EQ(find_next(&inner), 0);
    EXPECT_STREQ(inner.name, "..");
    EXPECT_STREQ(outer.name, "PLAIN.TXT");
    EXPECT_EQ(outer.size, 7);
    EXPECT_NE(find_next(&outer), 0);
    EXPECT_NE(find_next(&inner), 0);
}

TEST_F(FakePlatformTest, DrivesAndCurrentFolders) {
    char buffer[dos_path_capacity];
    ASSERT_EQ(get_current_directory(buffer), 0);
    EXPECT_STREQ(buffer, "C:\\WORK");
    EXPECT_EQ(change_directory("C:\\"), 0);
    ASSERT_EQ(get_current_directory(buffer), 0);
    EXPECT_STREQ(buffer, "C:\\") << "only a root ends in a backslash";
    EXPECT_NE(change_directory("C:\\MISSING"), 0);
    fake::add_folder("A:\\SUB");
    EXPECT_EQ(change_directory("A:\\SUB"), 0);
    EXPECT_EQ(fake::current_drive(), 3) << "changing a folder never changes the drive";
    select_drive(1);
    ASSERT_EQ(get_current_directory(buffer), 0);
    EXPECT_STREQ(buffer, "A:\\SUB");
    select_drive(17);  // Q: does not exist
    EXPECT_EQ(get_current_drive(), 1);
    fake::refuse_drive('C');
    select_drive(3);
    EXPECT_EQ(get_current_drive(), 1);
}

TEST_F(FakePlatformTest, FreeSpaceScriptsRunInOrderAndTheLastRepeats) {
    fake::script_free_space('A', {fake::free_bytes(100), std::nullopt, fake::free_bytes(5)});
    DiskFreeSpace space{};
    std::vector<int> results;
    std::vector<std::uint64_t> free;
    for (int i = 0; i < 4; ++i) {
        results.push_back(get_disk_free_space(1, &space));
        free.push_back(results.back() == 0 ? space.available_clusters : 0);
    }
    EXPECT_EQ(results, (std::vector<int>{0, 15, 0, 0}));
    EXPECT_EQ(free, (std::vector<std::uint64_t>{100, 0, 5, 5}));
    EXPECT_NE(get_disk_free_space(17, &space), 0);
    EXPECT_EQ(fake::free_space_queries('A'), 4);
}

TEST_F(FakePlatformTest, FolderFreeSpaceScriptsAnswerByPathAndOthersAsTheirDrive) {
    fake::script_free_space('A', {fake::free_bytes(700)});
    fake::script_folder_free_space("a:\\sub\\", {fake::free_bytes(30), std::nullopt});
    fake::script_folder_free_space("A:\\", {});
    DiskFreeSpace space{};
    ASSERT_EQ(get_folder_free_space("A:\\SUB\\", &space), 0);
    EXPECT_EQ(space.available_clusters, 30u);
    EXPECT_NE(get_folder_free_space("A:\\SUB\\", &space), 0);
    EXPECT_NE(get_folder_free_space("A:\\SUB\\", &space), 0);  // the last repeats
    EXPECT_NE(get_folder_free_space("A:\\", &space), 0);
    ASSERT_EQ(get_folder_free_space("A:", &space), 0);
    EXPECT_EQ(space.available_clusters, 700u);
    EXPECT_NE(get_folder_free_space("Q:\\", &space), 0);
    EXPECT_EQ(
        fake::folder_free_space_queries(),
        (std::vector<std::string>{"A:\\SUB\\", "A:\\SUB\\", "A:\\SUB\\", "A:\\", "A:", "Q:\\"}));
    EXPECT_EQ(fake::free_space_queries('A'), 1);
}

TEST_F(FakePlatformTest, ProgramSearchLooksInTheCurrentFolderThenAlongPath) {
    fake::add_drive('D');
    fake::add_folder("D:\\BIN");
    fake::add_file("D:\\BIN\\TOOL.EXE", 1);
    fake::add_file("C:\\WORK\\LOCAL.COM", 1);
    fake::add_file("D:\\BIN\\LOCAL.COM", 1);
    fake::set_path("C:\\NOPE;;D:\\BIN");
    char where[dos_path_capacity];
    ASSERT_EQ(search_program("TOOL.EXE", where), 0);
    EXPECT_STREQ(where, "D:\\BIN\\TOOL.EXE");
    ASSERT_EQ(search_program("LOCAL.COM", where), 0);
    EXPECT_STREQ(where, "C:\\WORK\\LOCAL.COM");
    EXPECT_NE(search_program("TOOL", where), 0) << "no extension is added";
    EXPECT_NE(search_program("TOOL.*", where), 0) << "a wildcard finds nothing";
}

TEST_F(FakePlatformTest, MemoryFailsOnDemandAndCountsLiveBlocks) {
    fake::fail_memory_calls(2, 2);
    std::vector<void*> blocks;
    for (int i = 0; i < 5; ++i) blocks.push_back(allocate_memory(16));
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_EQ(blocks[1], nullptr);
    EXPECT_EQ(blocks[2], nullptr);
    EXPECT_NE(blocks[3], nullptr);
    EXPECT_EQ(fake::live_blocks(), 3);
    for (void* b : blocks)
        if (b)
            release_memory(b);
    EXPECT_EQ(fake::live_blocks(), 0);
}

TEST_F(FakePlatformTest, EndProcessAndAnEmptyKeyboardThrowSoNoTestHangs) {
    EXPECT_THROW(read_key(), fake::NoKeyLeft);
    try {
        end_process(3);
    } catch (const fake::ProcessEnded& ended) {
        EXPECT_EQ(ended.status, 3);
    }
    fake::set_comspec(false);
    EXPECT_EQ(run_command("DIR"), -1);
    fake::set_comspec(true);
    EXPECT_EQ(run_command(std::string(300, 'X').c_str()), 0) << "no length bound on this host";
    EXPECT_EQ(fake::command_attempts().size(), 2u);
    EXPECT_EQ(fake::commands().size(), 1u);
}
