// Catalogue entries and lists: size order with ties kept in order of
// addition, the count of what is left, memory running out, and paths.
#include "catalog/catalog.h"

#include <cstring>
#include <string>
#include <vector>

#include "program_state_reset.h"
#include "state/program_state.h"
#include "system_test_support.h"

using CatalogTest = SystemTest;

namespace {

void add_files(const std::vector<std::pair<std::string, std::int64_t>>& files) {
    for (const auto& [name, size] : files) {
        char path[path_capacity] = "C:\\WORK\\";
        FindRecord record = make_record(name, size);
        ASSERT_EQ(add_file_entry(path, &record), 1);
    }
}

std::vector<std::string> names_in_order() {
    std::vector<std::string> names;
    for (const CatalogEntry* e : file_entries()) names.push_back(e->find_record.name);
    return names;
}

}  // namespace

TEST_F(CatalogTest, FileListRunsLargestFirstWithTiesInOrderOfAddition) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::int64_t>> added;
        std::vector<std::string> order;
    } cases[] = {
        {"mixed sizes",
         {{"A100", 100}, {"B300", 300}, {"C200", 200}, {"D300", 300}, {"E0", 0}},
         {"B300", "D300", "C200", "A100", "E0"}},
        {"same size as head goes behind it", {{"HEAD", 50}, {"SAME", 50}}, {"HEAD", "SAME"}},
        {"smaller than all goes to the tail", {{"X", 30}, {"Y", 20}, {"Z", 10}}, {"X", "Y", "Z"}},
        {"larger than head becomes head", {{"SMALL", 1}, {"BIG", 2}}, {"BIG", "SMALL"}},
        {"only entry", {{"ONLY", 7}}, {"ONLY"}},
        {"beyond 32 bits",
         {{"HUGE", 3000000000LL}, {"NEG32", 2147483648LL}, {"MID", 5}},
         {"HUGE", "NEG32", "MID"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_program_state();
        add_files(c.added);
        EXPECT_EQ(names_in_order(), c.order);
        for (const CatalogEntry* e : file_entries()) EXPECT_EQ(e->status, NotCopied);
    }
}

TEST_F(CatalogTest, DirectoryEntriesGoToTheHeadAndKeepTheirPathAsGiven) {
    FindRecord first = make_record("FIRST", 0, 0x10);
    FindRecord second = make_record("SECOND", 0, 0x10);
    ASSERT_EQ(add_directory_entry("C:\\\\A", &first), 1);
    ASSERT_EQ(add_directory_entry("C:\\WORK", &second), 1);
    std::vector<const CatalogEntry*> dirs = dir_entries();
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_STREQ(dirs[0]->find_record.name, "SECOND");
    EXPECT_STREQ(dirs[1]->find_record.name, "FIRST");
    EXPECT_STREQ(dirs[1]->dir_path, "C:\\\\A") << "a folder entry keeps a doubled backslash";
    EXPECT_EQ(std::memcmp(&dirs[1]->find_record, &first, sizeof first), 0)
        << "the whole record is copied";
    EXPECT_EQ(program_state.file_list, nullptr);
}

TEST_F(CatalogTest, FileEntryNormalisesItsPathAndTheCallersText) {
    char path[path_capacity] = "C:\\\\WORK\\\\SUB";
    FindRecord record = make_record("A.TXT", 1);
    ASSERT_EQ(add_file_entry(path, &record), 1);
    EXPECT_STREQ(path, "C:\\WORK\\SUB");
    EXPECT_STREQ(file_entries()[0]->dir_path, "C:\\WORK\\SUB");
}

TEST_F(CatalogTest, CountRemainingCountsOnlyNotCopiedFiles) {
    std::int64_t total = -1;
    EXPECT_EQ(count_remaining(&total), 0);
    EXPECT_EQ(total, 0) << "an empty list sets the total to 0";

    add_files(
        {{"COPIED", 1000}, {"SKIPPED", 500}, {"LEFT", 300}, {"EMPTY", 0}, {"BIG", 3000000000LL}});
    for (const CatalogEntry* e : file_entries()) {
        CatalogEntry* entry = const_cast<CatalogEntry*>(e);
        if (std::string(e->find_record.name) == "COPIED")
            set_entry_status(entry, Copied);
        if (std::string(e->find_record.name) == "SKIPPED")
            set_entry_status(entry, Skipped);
    }
    EXPECT_EQ(count_remaining(&total), 3) << "a file of size 0 is counted too";
    EXPECT_EQ(total, 3000000300LL);
}

TEST_F(CatalogTest, NoMemoryRecordsNothingAndLeavesTheCallersText) {
    add_files({{"KEPT", 10}});
    FindRecord dir = make_record("DIR", 0, 0x10);
    ASSERT_EQ(add_directory_entry("C:\\WORK", &dir), 1);
    int blocks = fake::live_blocks();  // two entries and the size index's nodes
    fake::fail_memory_from(fake::allocation_calls() + 1);

    char path[path_capacity] = "C:\\\\WORK";
    FindRecord record = make_record("LOST", 99);
    EXPECT_EQ(add_file_entry(path, &record), 0);
    EXPECT_STREQ(path, "C:\\\\WORK") << "the caller's text is left as it was";
    EXPECT_EQ(add_directory_entry("C:\\WORK", &dir), 0);
    EXPECT_EQ(names_in_order(), std::vector<std::string>{"KEPT"});
    EXPECT_EQ(dir_entries().size(), 1u);
    EXPECT_EQ(fake::live_blocks(), blocks);
}

// The size index's nodes come from the same memory: when the one a new size
// needs cannot be had, nothing is recorded either.
TEST_F(CatalogTest, NoMemoryForTheIndexRecordsNothing) {
    fake::fail_memory_calls(1, 1);  // the index's first leaf
    char path[path_capacity] = "C:\\WORK";
    FindRecord record = make_record("LOST", 99);
    EXPECT_EQ(add_file_entry(path, &record), 0);
    EXPECT_EQ(program_state.file_list, nullptr);
    EXPECT_EQ(fake::live_blocks(), 0);
    std::int64_t total = 0;
    EXPECT_EQ(count_remaining(&total), 0);
    add_files({{"KEPT", 10}});
    EXPECT_EQ(names_in_order(), std::vector<std::string>{"KEPT"});
}

TEST_F(CatalogTest, ResetGivesBackEveryEntry) {
    add_files({{"A", 1}, {"B", 2}});
    FindRecord dir = make_record("DIR", 0, 0x10);
    add_directory_entry("C:\\WORK", &dir);
    EXPECT_GT(fake::live_blocks(), 3) << "three entries and the size index's nodes";
    reset_program_state();
    EXPECT_EQ(fake::live_blocks(), 0);
    EXPECT_EQ(program_state.file_list, nullptr);
    EXPECT_EQ(program_state.dir_list, nullptr);
}
