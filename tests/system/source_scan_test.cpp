// The source scan over fake folder trees: the attribute rule, the order of
// discovery, the paths and patterns built, and what is left out when a path
// would not fit its text.
#include "catalog/source_scan.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/left_out.h"
#include "program_state_reset.h"
#include "state/program_state.h"
#include "system_test_support.h"

namespace {

class SourceScanTest : public SystemTest {
   protected:
    // The calls start-up makes, from the given start folder.
    void scan(const char* start, const char* pattern, bool subdirs) {
        std::snprintf(program_state.start_dir, sizeof program_state.start_dir, "%s", start);
        std::snprintf(program_state.source_spec, sizeof program_state.source_spec, "%s", pattern);
        if (subdirs) {
            scan_subdirectories(program_state.start_dir, "*.*");
            collect_subdirectory_files(program_state.source_spec);
        }
        collect_directory_files(program_state.start_dir, "", program_state.source_spec);
    }
    std::vector<std::string> dir_names() {
        std::vector<std::string> names;
        for (const CatalogEntry* e : dir_entries())
            names.push_back(std::string(e->dir_path) + "|" + e->find_record.name);
        return names;
    }
    std::vector<std::string> left_out() {
        std::vector<std::string> texts;
        int kept = std::min(program_state.left_out_count, left_out_kept_capacity);
        for (int i = 0; i < kept; ++i) texts.push_back(program_state.left_out[i]);
        return texts;
    }
};

// A folder below C:\WORK whose path is exactly length characters long.
std::string deep_folder(std::size_t length) {
    std::string path = "C:\\WORK";
    int n = 0;
    while (path.size() + 9 <= length) {
        char part[16];
        std::snprintf(part, sizeof part, "\\D%07d", ++n);
        path += part;
        fake::add_folder(path);
    }
    if (path.size() < length) {
        path += "\\" + std::string(length - path.size() - 1, 'E');
        fake::add_folder(path);
    }
    return path;
}

}  // namespace

TEST_F(SourceScanTest, AttributeRuleComparesTheWholeByte) {
    struct Case {
        unsigned char attribute;
        int admitted;
    } cases[] = {
        {0x01, 0},
        {0x02, 0},
        {0x04, 0},
        {0x08, 0},
        {0x10, 0},
        {0x28, 0},
        {0x20, 1},
        {0x00, 1},
        {0x21, 1},
        {0x22, 1},
        {0x07, 1},
        {0x24, 1},
        {0x03, 1},
        // A folder is never a file, whatever else its byte holds.
        {0x11, 0},
        {0x12, 0},
        {0x30, 0},
        {0x3F, 0},
        {0x17, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "attribute 0x" << std::hex << int(c.attribute));
        EXPECT_EQ(admits_attribute(c.attribute), c.admitted);
    }
}

TEST_F(SourceScanTest, TheStartFolderIsCataloguedByTheAttributeRule) {
    fake::add_file("C:\\WORK\\PLAIN.TXT", 10, 0x00);
    fake::add_file("C:\\WORK\\ARCHIVE.TXT", 11, 0x20);
    fake::add_file("C:\\WORK\\RDONLY.TXT", 12, 0x01);
    fake::add_file("C:\\WORK\\RDARCH.TXT", 13, 0x21);
    fake::add_file("C:\\WORK\\HIDDEN.TXT", 14, 0x02);
    fake::add_file("C:\\WORK\\HIDARCH.TXT", 15, 0x22);
    fake::add_file("C:\\WORK\\RHS.TXT", 16, 0x07);
    fake::add_file("C:\\WORK\\SYSTEM.TXT", 17, 0x04);
    fake::add_folder("C:\\WORK\\FOLDER", 0x10);
    fake::add_folder("C:\\WORK\\ODDDIR", 0x30);
    scan("C:\\WORK", "*.*", false);
    std::vector<std::string> names;
    for (const CatalogEntry* e : file_entries()) names.push_back(e->find_record.name);
    EXPECT_EQ(names, (std::vector<std::string>{"RHS.TXT", "HIDARCH.TXT", "RDARCH.TXT",
                                               "ARCHIVE.TXT", "PLAIN.TXT"}));
}

TEST_F(SourceScanTest, VolumeLabelsAtTheRootAreNotCatalogued) {
    fake::add_file("C:\\LABEL", 0, 0x08);
    fake::add_file("C:\\LABEL2", 0, 0x28);
    fake::add_file("C:\\FILE.TXT", 5);
    scan("C:\\", "*.*", false);
    EXPECT_EQ(file_list_paths(), std::vector<std::string>{"C:\\|FILE.TXT"});
}

TEST_F(SourceScanTest, WithoutSubdirectoriesOnlyTheStartFolderIsSearched) {
    fake::add_folder("C:\\WORK\\SUB");
    fake::add_file("C:\\WORK\\SUB\\DEEP.TXT", 5);
    fake::add_file("C:\\WORK\\TOP.TXT", 5);
    scan("C:\\WORK", "*.*", false);
    EXPECT_EQ(program_state.dir_list, nullptr);
    EXPECT_EQ(file_list_paths(), std::vector<std::string>{"C:\\WORK\\|TOP.TXT"});
    EXPECT_EQ(fake::search_patterns(), std::vector<std::string>{"C:\\WORK\\*.*"});
}

TEST_F(SourceScanTest, FoldersAreWalkedDepthFirstAndSearchedNewestFirst) {
    // The start folder holds A and B, A holds A1: found in the order A, A1, B.
    fake::add_folder("C:\\WORK\\A");
    fake::add_folder("C:\\WORK\\A\\A1");
    fake::add_folder("C:\\WORK\\B");
    fake::add_file("C:\\WORK\\TOP.TXT", 100);
    fake::add_file("C:\\WORK\\A\\INA.TXT", 100);
    fake::add_file("C:\\WORK\\A\\A1\\INA1.TXT", 100);
    fake::add_file("C:\\WORK\\B\\INB.TXT", 100);
    fake::add_file("C:\\WORK\\B\\NOTE.DOC", 200);
    scan("C:\\WORK", "*.TXT", true);
    EXPECT_EQ(dir_names(), (std::vector<std::string>{"C:\\WORK|B", "C:\\WORK\\A|A1", "C:\\WORK|A"}))
        << "every folder is walked even when the pattern matches none of their names";
    EXPECT_EQ(file_list_paths(),
              (std::vector<std::string>{"C:\\WORK\\B|INB.TXT", "C:\\WORK\\A\\A1|INA1.TXT",
                                        "C:\\WORK\\A|INA.TXT", "C:\\WORK\\|TOP.TXT"}))
        << "files of equal size stand in order of discovery, subfolders before the start folder";
    EXPECT_EQ(fake::search_patterns(),
              (std::vector<std::string>{"C:\\WORK\\*.*", "C:\\WORK\\A\\*.*", "C:\\WORK\\A\\A1\\*.*",
                                        "C:\\WORK\\B\\*.*", "C:\\WORK\\B\\*.TXT",
                                        "C:\\WORK\\A\\A1\\*.TXT", "C:\\WORK\\A\\*.TXT",
                                        "C:\\WORK\\*.TXT"}));
}

TEST_F(SourceScanTest, OnlyPlainFoldersNotDotEntriesAreWalked) {
    fake::add_folder("C:\\WORK\\PLAIN");
    fake::add_folder("C:\\WORK\\HIDDEN", 0x12);
    fake::add_folder("C:\\WORK\\RDONLY", 0x11);
    fake::add_folder("C:\\WORK\\ODD", 0x30);
    fake::add_file("C:\\WORK\\HIDDEN\\IN.TXT", 1);
    fake::add_file("C:\\WORK\\ODD\\IN.TXT", 1);
    fake::add_file("C:\\WORK\\PLAIN\\IN.TXT", 1);
    scan("C:\\WORK", "*.*", true);
    EXPECT_EQ(dir_names(), std::vector<std::string>{"C:\\WORK|PLAIN"});
    // "." and ".." (0x10) are neither walked nor catalogued; nor is a folder
    // of any other byte catalogued as a file, though *.* matches it.
    EXPECT_EQ(file_list_paths(), (std::vector<std::string>{"C:\\WORK\\PLAIN|IN.TXT"}));
}

TEST_F(SourceScanTest, AtARootStartFolderEveryPatternAndFilePathHasSingleBackslashes) {
    fake::add_folder("C:\\A");
    fake::add_folder("C:\\A\\B");
    fake::add_file("C:\\ROOT.TXT", 3);
    fake::add_file("C:\\A\\INA.TXT", 2);
    fake::add_file("C:\\A\\B\\INB.TXT", 1);
    scan("C:\\", "*.*", true);
    for (const std::string& pattern : fake::search_patterns()) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(pattern.find("\\\\"), std::string::npos);
    }
    EXPECT_EQ(file_list_paths(),
              (std::vector<std::string>{"C:\\|ROOT.TXT", "C:\\A|INA.TXT", "C:\\A\\B|INB.TXT"}));
    // Folder entries keep their path as the walk gave it.
    EXPECT_EQ(dir_names(), (std::vector<std::string>{"C:\\\\A|B", "C:\\|A", "C:\\|WORK"}));
}

// Whatever no memory could be had for is named, as left out for want of
// it. A folder without its entry is still walked, but its own files are not
// searched.
TEST_F(SourceScanTest, WhatNoMemoryCouldBeHadForIsLeftOutAndNoted) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool subdirs;
        std::vector<std::string> folders;
        std::vector<std::string> files;
        std::vector<std::string> left_out;
    } cases[] = {
        {"a folder's entry",
         [] { fake::fail_memory_calls(1, 1); },
         true,
         {"C:\\WORK\\OUTER|INNER"},
         {"C:\\WORK\\OUTER\\INNER|FOUND.TXT", "C:\\WORK\\|TOP.TXT", "C:\\WORK\\|LAST.TXT"},
         {"C:\\WORK\\OUTER"}},
        {"every file's entry",
         [] { fake::fail_memory_from(1); },
         false,
         {},
         {},
         {"C:\\WORK\\TOP.TXT", "C:\\WORK\\LAST.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::add_folder("C:\\WORK\\OUTER");
        fake::add_folder("C:\\WORK\\OUTER\\INNER");
        fake::add_file("C:\\WORK\\OUTER\\LOST.TXT", 1);
        fake::add_file("C:\\WORK\\OUTER\\INNER\\FOUND.TXT", 1);
        fake::add_file("C:\\WORK\\TOP.TXT", 1);
        fake::add_file("C:\\WORK\\LAST.TXT", 0);
        c.fail();
        scan("C:\\WORK", "*.TXT", c.subdirs);
        EXPECT_EQ(dir_names(), c.folders);
        EXPECT_EQ(file_list_paths(), c.files);
        EXPECT_EQ(left_out(), c.left_out);
        for (std::size_t i = 0; i < c.left_out.size(); ++i)
            EXPECT_EQ(program_state.left_out_reason[i], NoMemory);
        TearDown();
    }
}

TEST_F(SourceScanTest, AMissingStartFolderEndsItsSearchQuietly) {
    scan("C:\\NOWHERE", "*.*", true);
    EXPECT_EQ(program_state.file_list, nullptr);
    EXPECT_EQ(program_state.left_out_count, 0);
}

TEST_F(SourceScanTest, WhatWouldNotFitIsLeftOutAndNoted) {
    // A folder path of 123 characters: its walk pattern "\*.*" just fits.
    std::string d123 = deep_folder(123);
    fake::add_folder(d123 + "\\LONGNAME");
    fake::add_file(d123 + "\\LONGNAME\\INSIDE.TXT", 1);
    fake::add_file(d123 + "\\FITS.TXT", 2);
    scan("C:\\WORK", "*.*", true);
    EXPECT_EQ(left_out(), std::vector<std::string>{d123 + "\\LONGNAME"});
    for (const CatalogEntry* e : dir_entries()) EXPECT_STRNE(e->find_record.name, "LONGNAME");
    EXPECT_EQ(file_list_paths().front(), d123 + "|FITS.TXT");
    EXPECT_EQ(file_entries().size(), 1u);

    // The same tree searched for "*.TXT": the file search of that folder
    // would be 129 characters long.
    reset_program_state();
    scan("C:\\WORK", "*.TXT", true);
    EXPECT_EQ(left_out(), (std::vector<std::string>{d123 + "\\LONGNAME", d123 + "\\*.TXT"}));
    EXPECT_EQ(program_state.file_list, nullptr);
}

TEST_F(SourceScanTest, AFolderTooLongToSearchHasItsSubfoldersLeftOut) {
    std::string d124 = deep_folder(124);
    fake::add_folder(d124 + "\\BELOW");
    fake::add_file(d124 + "\\BELOW\\X.TXT", 1);
    scan("C:\\WORK", "*.*", true);
    // Its walk pattern and its own file search would both be 128 characters:
    // the same text, named once.
    EXPECT_EQ(left_out(), (std::vector<std::string>{d124 + "\\*.*"}));
    EXPECT_EQ(program_state.left_out_count, 1);
    for (const CatalogEntry* e : file_entries()) EXPECT_STRNE(e->find_record.name, "X.TXT");
    for (const std::string& pattern : fake::search_patterns()) EXPECT_LE(pattern.size(), 127u);
}

// A folder that cannot be listed and a file that cannot be read are named,
// once each, and nothing of them is catalogued; the folder's own folders
// cannot be walked either.
TEST_F(SourceScanTest, WhatCannotBeReadIsLeftOutAndNoted) {
    fake::add_folder("C:\\WORK\\LOCKED");
    fake::add_folder("C:\\WORK\\LOCKED\\BELOW");
    fake::add_file("C:\\WORK\\LOCKED\\BELOW\\DEEP.TXT", 1);
    fake::add_folder("C:\\WORK\\OPEN");
    fake::add_file("C:\\WORK\\OPEN\\SECRET.TXT", 5);
    fake::add_file("C:\\WORK\\OPEN\\PLAIN.TXT", 6);
    fake::add_file("C:\\WORK\\TOP.TXT", 7);
    fake::make_unreadable("C:\\WORK\\LOCKED");
    fake::make_unreadable("C:\\WORK\\OPEN\\SECRET.TXT");
    scan("C:\\WORK", "*.*", true);
    EXPECT_EQ(file_list_paths(),
              (std::vector<std::string>{"C:\\WORK\\|TOP.TXT", "C:\\WORK\\OPEN|PLAIN.TXT"}));
    EXPECT_EQ(left_out(),
              (std::vector<std::string>{"C:\\WORK\\LOCKED", "C:\\WORK\\OPEN\\SECRET.TXT"}));
    EXPECT_EQ(program_state.left_out_count, 2);
    EXPECT_EQ(program_state.left_out_reason[0], Unreadable);
    EXPECT_EQ(program_state.left_out_reason[1], Unreadable);
}

TEST_F(SourceScanTest, BeyondTheKeptPathsOnlyTheCountGrows) {
    std::string d123 = deep_folder(123);
    for (int i = 0; i < 20; ++i) fake::add_folder(d123 + "\\LONG" + std::to_string(1000 + i));
    scan("C:\\WORK", "*.*", true);
    EXPECT_EQ(program_state.left_out_count, 20);
    EXPECT_EQ(left_out().size(), 16u);
    EXPECT_EQ(left_out().back(), d123 + "\\LONG1015");
}

// What the host has and DOS has not is never catalogued but named: a link
// to a folder (not followed; a hidden one is left alone, as hidden folders
// are), a link that leads nowhere, and a diskette changer's folder, or its
// images and records when the scan starts in it.
TEST_F(SourceScanTest, WhatTheHostHasAndDosHasNotIsLeftOutAndNamed) {
    struct Case {
        const char* name;
        const char* start;
        bool subdirs;
        std::vector<std::string> files;
        std::vector<std::string> report;
    } cases[] = {
        {"a tree with links and a changer in it",
         "C:\\WORK",
         true,
         {"C:\\WORK\\DOCS|README.TXT", "C:\\WORK\\|TOP.TXT"},
         {"Left out (link to a folder): C:\\WORK\\DOCS\\OTHER",
          "Left out (diskette changer): C:\\WORK\\A",
          "Left out (broken link): C:\\WORK\\DOCS\\GONE.TXT"}},
        {"the changer's own folder",
         "C:\\WORK\\A",
         false,
         {"C:\\WORK\\A\\|NOTES.TXT"},
         {"Left out (diskette changer): C:\\WORK\\A\\DISK001.IMG",
          "Left out (diskette changer): C:\\WORK\\A\\DISK001.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::add_folder("C:\\WORK\\DOCS");
        fake::add_file("C:\\WORK\\DOCS\\README.TXT", 10);
        fake::add_file("C:\\WORK\\DOCS\\OTHER", 0, 0x04);
        fake::set_host_kind("C:\\WORK\\DOCS\\OTHER", host_folder_link);
        fake::add_file("C:\\WORK\\DOCS\\GONE.TXT", 0, 0x04);
        fake::set_host_kind("C:\\WORK\\DOCS\\GONE.TXT", host_broken_link);
        fake::add_file("C:\\WORK\\DOCS\\CONFIG~1", 0, 0x06);
        fake::set_host_kind("C:\\WORK\\DOCS\\CONFIG~1", host_folder_link);
        fake::add_folder("C:\\WORK\\A");
        fake::set_host_kind("C:\\WORK\\A", host_changer_part);
        fake::add_file("C:\\WORK\\A\\DISK001.IMG", 1474560);
        fake::set_host_kind("C:\\WORK\\A\\DISK001.IMG", host_changer_part);
        fake::add_file("C:\\WORK\\A\\DISK001.TXT", 300);
        fake::set_host_kind("C:\\WORK\\A\\DISK001.TXT", host_changer_part);
        fake::add_file("C:\\WORK\\A\\NOTES.TXT", 5);
        fake::add_file("C:\\WORK\\TOP.TXT", 1);
        scan(c.start, "*.*", c.subdirs);
        EXPECT_EQ(file_list_paths(), c.files);
        for (const CatalogEntry* e : dir_entries()) EXPECT_STRNE(e->find_record.name, "A");
        fake::type_keys("!");
        report_left_out();
        std::vector<std::string> lines = split_lines(fake::output());
        lines.resize(c.report.size());
        EXPECT_EQ(lines, c.report);
        EXPECT_EQ(program_state.left_out_count, static_cast<int>(c.report.size()));
        TearDown();
    }
}
