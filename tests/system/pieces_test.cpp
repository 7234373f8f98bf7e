// Files in pieces (/L) on the fake: how a file is cut at the scan, what
// happens when memory runs out half way, the name and the command of a
// piece, when its copy counts, and whole runs in which the menu, the
// walker and the summary count a file in pieces as one file.
#include "catalog/pieces.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "control/run_report.h"
#include "fill/copy_entry.h"
#include "fill/copy_target.h"
#include "fill/diskette.h"
#include "state/program_state.h"
#include "system_test_support.h"
#include "walker/walker.h"

namespace {

constexpr std::int64_t blank = 1457664;  // the fake's diskette: 2,847 clusters of 512 bytes
constexpr std::int64_t full_piece = blank - 1;

class PiecesTest : public SystemTest {
   protected:
    void SetUp() override {
        SystemTest::SetUp();
        std::strcpy(program_state.dest, "A:");
        std::strcpy(program_state.start_dir, "C:\\WORK");
        program_state.in_pieces = 1;
        program_state.blank_bytes = blank;
        program_state.cluster_bytes = 512;
    }
    // Catalogues a file as the scan does, and puts it in the fake tree.
    int add(const std::string& folder, const std::string& name, std::int64_t size) {
        std::string below = folder.back() == '\\' ? folder : folder + "\\";
        for (std::size_t at = below.find('\\', 3); at != std::string::npos;
             at = below.find('\\', at + 1))
            if (!fake::exists(below.substr(0, at)))
                fake::add_folder(below.substr(0, at));
        fake::add_file(below + name, size);
        char path[path_capacity];
        std::snprintf(path, sizeof path, "%s", folder.c_str());
        FindRecord record = make_record(name, size);
        return add_catalogued_file(path, &record);
    }
    // Each entry of file_list: "NAME size" for a whole file, "NAME size
    // n/count" for a piece.
    std::vector<std::string> listed() {
        std::vector<std::string> list;
        for (const CatalogEntry* e : file_entries()) {
            std::string text =
                std::string(e->find_record.name) + " " + std::to_string(e->find_record.size);
            if (e->piece != nullptr)
                text += " " + std::to_string(e->piece->number) + "/" +
                        std::to_string(e->piece->file->count);
            list.push_back(text);
        }
        return list;
    }
    CatalogEntry* entry(int index) { return const_cast<CatalogEntry*>(file_entries()[index]); }
};

// A diskette in A: whose free space is what the files the commands put on
// it leave of its 2,847 clusters of 512 bytes; dothework empties it. The
// files on each diskette are noted as it is filed away, and at the end.
struct DisketteOfFiles {
    std::vector<std::vector<std::string>> diskettes;
    DisketteOfFiles() {
        fake::on_free_space_query([](char letter) {
            if (letter != 'A')
                return;
            std::int64_t used = 0;
            for (const std::string& name : fake::names_in("A:\\"))
                used += (fake::size_of("A:\\" + name) + 511) / 512;
            fake::script_free_space(
                'A', {DiskFreeSpace{2847, static_cast<std::uint64_t>(2847 - used), 1, 512}});
        });
        fake::on_command("dothework A:", [this](const std::string&) { note(); });
    }
    void note() { diskettes.push_back(fake::names_in("A:\\")); }
};

// The lines of the output that hold the text, from the text on (the
// free-space report ends no line).
std::vector<std::string> lines_with(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : split_lines(fake::output()))
        if (line.find(text) != std::string::npos)
            found.push_back(line.substr(line.find(text)));
    return found;
}

std::vector<std::string> pieces_of(std::int64_t size, std::int64_t piece) {
    std::vector<std::string> list;
    int count = static_cast<int>((size + piece - 1) / piece);
    for (int n = 1; n <= count; ++n)
        list.push_back("BIG.DAT " + std::to_string(n < count ? piece : size - (count - 1) * piece) +
                       " " + std::to_string(n) + "/" + std::to_string(count));
    return list;
}

}  // namespace

// A file that a blank diskette cannot take whole is cut into pieces as
// large as a blank takes, strictly below its free space (under /T less a
// cluster for each folder it goes into), the last holding the rest; the
// pieces stand among the files by size, and the file counts once.
TEST_F(PiecesTest, AFileLargerThanABlankDisketteIsCataloguedAsPieces) {
    struct Case {
        const char* name;
        std::int64_t size;
        std::vector<std::string> expected;  // the big file's entries, SMALL.TXT (100000) left out
        int in_pieces = 1;
        int trees = 0;
        std::string folder = "C:\\WORK\\";
    } cases[] = {
        {"without /L, whole", 3000000, {"BIG.DAT 3000000"}, 0},
        {"one byte smaller than a blank, whole", blank - 1, {"BIG.DAT 1457663"}},
        {"as large as a blank: a piece and a byte", blank, pieces_of(blank, full_piece)},
        {"full pieces only", 2 * full_piece, pieces_of(2 * full_piece, full_piece)},
        {"the last piece holds the rest", 3000000, pieces_of(3000000, full_piece)},
        {"under /T, the folders' room taken off", 1457000, pieces_of(1457000, blank - 2 * 512 - 1),
         1, 1, "C:\\WORK\\SUB\\DEEP"},
        {"under /T, in the start folder", 1457000, {"BIG.DAT 1457000"}, 1, 1},
        {"999 pieces", 999 * full_piece, pieces_of(999 * full_piece, full_piece)},
        {"more pieces than can be named, whole", 999 * full_piece + 1, {"BIG.DAT 1456205338"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        program_state.in_pieces = c.in_pieces;
        program_state.keep_trees = c.trees;
        ASSERT_EQ(add(c.folder, "BIG.DAT", c.size), 1);
        ASSERT_EQ(add("C:\\WORK\\", "SMALL.TXT", 100000), 1);
        std::vector<std::string> entries = listed();
        std::vector<std::string> big;
        for (const std::string& e : entries)
            if (e.compare(0, 5, "SMALL") != 0)
                big.push_back(e);
        EXPECT_EQ(big, c.expected);
        // SMALL.TXT stands behind every piece larger than itself.
        std::size_t larger = 0;
        for (const std::string& e : c.expected) larger += std::stoll(e.substr(8)) > 100000;
        EXPECT_EQ(entries.at(larger), "SMALL.TXT 100000");
        std::int64_t bytes = 0;
        EXPECT_EQ(count_remaining(&bytes), 2);
        EXPECT_EQ(bytes, c.size + 100000);
        TearDown();
    }
}

// With /L the pieces are cut by the destination's figures at the start;
// when they cannot be read, no file is cut, and the user is told so (and
// held for a key) before anything else.
TEST_F(PiecesTest, WithoutTheDestinationsFiguresNoFileIsCut) {
    program_state.blank_bytes = 0;  // as the run starts
    fake::add_file("C:\\WORK\\BIG.DAT", 3000000);
    fake::script_free_space('A', {std::nullopt, DiskFreeSpace{2847, 2847, 1, 512}});
    std::string held;
    fake::when_printed("Hit a key", [&] { held = fake::screen_text(); });
    fake::type_keys("!!");
    RunResult result = run_dfill({"*.*", "a:", "/L"});
    EXPECT_EQ(result.status, 1) << "only a file too large is left";
    EXPECT_EQ(fake::typed_key_count(), 0);
    EXPECT_EQ(split_lines(held).front(),
              "The free space of A: cannot be read, so no file is cut in pieces");
    ASSERT_EQ(file_entries().size(), 1u);
    EXPECT_EQ(file_entries()[0]->piece, nullptr);
    EXPECT_NE(fake::output().find("Larger than a blank diskette (1457664 bytes), so never copied:"),
              std::string::npos);
}

// However far the pieces got when memory ran out, the run never counts a
// file of which only some pieces are catalogued: they are taken out, and
// the file is left out as a whole (nothing leaks either).
TEST_F(PiecesTest, MemoryRunningOutHalfWayLeavesTheFileOut) {
    for (int failing = 1; failing <= 8; ++failing) {
        SCOPED_TRACE(failing);
        SetUp();
        fake::fail_memory_from(failing);
        int added = add("C:\\WORK\\", "BIG.DAT", 3000000);
        std::int64_t bytes = 0;
        int left = count_remaining(&bytes);
        if (added) {
            EXPECT_EQ(left, 1);
            EXPECT_EQ(bytes, 3000000);
            EXPECT_EQ(file_entries().size(), 3u);
        } else {
            EXPECT_EQ(left, 0);
            EXPECT_EQ(bytes, 0);
            for (const CatalogEntry* e : file_entries()) {
                EXPECT_EQ(e->status, Skipped);
                EXPECT_EQ(counted_pieced_file(e), nullptr);
            }
        }
        TearDown();
    }
}

// A piece is named after the file's base name and its number; a name taken
// on the diskette (by anything) is never used: the first free alias is.
// Under /Z a piece is a plain file all the same.
TEST_F(PiecesTest, APieceIsNamedAfterItsNumberAndAliasedWhereTheNameIsTaken) {
    program_state.use_pkzip = 1;
    ASSERT_EQ(add("C:\\WORK\\", "REPORT.PDF", 3000000), 1);
    ASSERT_EQ(add("C:\\WORK\\", "ABCDEFGH.DAT", 3000000), 1);
    struct Case {
        const char* name;
        int entry;  // in file_list: REPORT 1 and 2, ABCDEFGH 1 and 2, REPORT 3, ABCDEFGH 3
        std::vector<std::string> on_diskette;
        const char* target;
        std::vector<std::string> folders = {};
    } cases[] = {
        {"free", 0, {}, "A:REPORT.001"},
        {"another piece's number", 4, {"REPORT.001"}, "A:REPORT.003"},
        {"taken", 0, {"REPORT.001"}, "A:REPORT~1.001"},
        {"taken twice", 0, {"REPORT.001", "REPORT~1.001"}, "A:REPORT~2.001"},
        {"taken by a folder", 0, {}, "A:REPORT~1.001", {"REPORT.001"}},
        {"a long base cut", 3, {"ABCDEFGH.002"}, "A:ABCDEF~1.002"},
        {"cut further for two digits", 2,
         [] {
             std::vector<std::string> names = {"ABCDEFGH.001"};
             for (int k = 1; k <= 9; ++k) names.push_back("ABCDEF~" + std::to_string(k) + ".001");
             return names;
         }(),
         "A:ABCDE~10.001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : fake::names_in("A:\\")) fake::remove("A:\\" + name);
        for (const std::string& name : c.on_diskette) fake::add_file("A:\\" + name, 10);
        for (const std::string& name : c.folders) fake::add_folder("A:\\" + name);
        CopyTarget target = copy_target("A:", entry(c.entry));
        EXPECT_STREQ(target.name, c.target);
        EXPECT_EQ(target.archive, 0);
    }
    // Once copied, a piece keeps the name it went under, though it is taken
    // now (by itself).
    note_piece_target(entry(0), "REPORT~1.001");
    set_entry_status(entry(0), Copied);
    note_piece_target(entry(0), "REPORT~1.001");
    EXPECT_STREQ(copy_target("A:", entry(0)).name, "A:REPORT~1.001");
    set_entry_status(entry(0), NotCopied);
    EXPECT_STREQ(copy_target("A:", entry(0)).name, "A:REPORT.001") << "forgotten once not copied";
}

// Under /Z with /L, a file whose archive no blank diskette takes, though
// the file fits one, is stored plainly rather than left for good.
TEST_F(PiecesTest, UnderZAFileWhoseArchiveFitsNoBlankIsStoredPlainly) {
    program_state.use_pkzip = 1;
    ASSERT_EQ(add("C:\\WORK\\", "FITS.BIN", blank - 1), 1);
    ASSERT_EQ(add("C:\\WORK\\", "SMALL.TXT", 1000), 1);
    struct Case {
        int in_pieces;
        const char* fits;
    } cases[] = {{1, "A:FITS.BIN"}, {0, "A:FITS.ZIP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in_pieces);
        program_state.in_pieces = c.in_pieces;
        EXPECT_STREQ(copy_target("A:", entry(0)).name, c.fits);
        EXPECT_STREQ(copy_target("A:", entry(1)).name, "A:SMALL.ZIP");
    }
}

// The piece's command stores its byte range under its name; the copy
// counts only when the read-back ends well and the piece is then found
// whole, of its own size.
TEST_F(PiecesTest, APieceCountsOnlyWhenFoundWholeOnTheDiskette) {
    ASSERT_EQ(add("C:\\WORK\\", "REPORT.PDF", 3000000), 1);
    struct Case {
        const char* name;
        std::function<void()> setup;
        int copied;
        std::vector<std::string> commands;
    } cases[] = {
        {"stored whole",
         [] {},
         1,
         {"piece C:\\WORK\\REPORT.PDF  A:REPORT.003 /P:3 /L:1457663", "copy A:REPORT.003 NUL"}},
        {"stored short",
         [] {
             fake::model_commands(false);
             fake::on_command("piece ",
                              [](const std::string&) { fake::add_file("A:\\REPORT.003", 100); });
         },
         0,
         {"piece C:\\WORK\\REPORT.PDF  A:REPORT.003 /P:3 /L:1457663", "copy A:REPORT.003 NUL"}},
        {"refused",
         [] { fake::command_status("piece ", 4); },
         0,
         {"piece C:\\WORK\\REPORT.PDF  A:REPORT.003 /P:3 /L:1457663"}},
        {"read back fails",
         [] { fake::command_status("copy A:REPORT.003", 1); },
         0,
         {"piece C:\\WORK\\REPORT.PDF  A:REPORT.003 /P:3 /L:1457663", "copy A:REPORT.003 NUL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(add("C:\\WORK\\", "REPORT.PDF", 3000000), 1);
        c.setup();
        CatalogEntry* last = entry(2);
        ASSERT_EQ(last->piece->number, 3);
        read_diskette_serial("A:", &program_state.diskette_serial);
        EXPECT_EQ(copy_entry("A:", last), c.copied);
        EXPECT_EQ(fake::command_lines(), c.commands);
        EXPECT_STREQ(program_state.target_name, "A:REPORT.003");
        TearDown();
    }
    // A command longer than command_line holds is run in no cut form: under
    // /T, the longest source path, destination and folder below the start.
    SetUp();
    program_state.keep_trees = 1;
    std::strcpy(program_state.start_dir, "C:");
    const std::string dir127 = "C:\\" + std::string(124, 'P');
    const std::string dest49 = "A:" + std::string(47, 'D');
    fake::add_folder("A:\\" + std::string(47, 'D'));
    ASSERT_EQ(add(dir127, "REPORT.PDF", 3000000), 1);
    EXPECT_EQ(copy_entry(dest49.c_str(), entry(0)), 0);
    EXPECT_TRUE(fake::command_attempts().empty());
    EXPECT_NE(fake::output().find("The command to copy " + dir127 + "\\REPORT.PDF is too long\n"),
              std::string::npos);
}

// The walker shows a file in pieces once, with its whole size and how many
// of its pieces are copied; skipping it skips the pieces left; it is listed
// as copied once all its pieces are.
TEST_F(PiecesTest, TheWalkerShowsAFileInPiecesOnce) {
    ASSERT_EQ(add("C:\\WORK\\", "BIG.DAT", 3000000), 1);
    ASSERT_EQ(add("C:\\WORK\\", "SMALL.TXT", 100000), 1);
    set_entry_status(entry(0), Copied);
    const std::string menu =
        "a.  Walk files that have been copied\n"
        "b.  Walk files not yet copied\n"
        "q.  Leave the walker\n";
    const std::string choices =
        "\ta.  next file\n\tb.  forget about this file - skip it\n\tc.  exit the walker\n";
    fake::type_keys("bbaq");
    run_walker();
    EXPECT_EQ(fake::output(), menu +
                                  "C:\\WORK\\BIG.DAT  3000000 ...not copied....\n"
                                  "\t1 of 3 pieces copied\n" +
                                  choices + "C:\\WORK\\SMALL.TXT  100000 ...not copied....\n" +
                                  choices + menu);
    std::vector<int> statuses;
    for (const CatalogEntry* e : file_entries()) statuses.push_back(e->status);
    EXPECT_EQ(statuses, (std::vector<int>{Copied, Skipped, NotCopied, Skipped}));
    std::int64_t bytes = 0;
    EXPECT_EQ(count_remaining(&bytes), 1);
    EXPECT_EQ(bytes, 100000);

    // Not listed as copied while a piece is not; then once.
    fake::reset_console();
    fake::type_keys("aq");
    run_walker();
    EXPECT_EQ(fake::output(), menu + menu);
    set_entry_status(entry(1), Copied);
    set_entry_status(entry(3), Copied);
    fake::reset_console();
    fake::type_keys("a!q");
    run_walker();
    EXPECT_EQ(fake::output(), menu +
                                  "C:\\WORK\\BIG.DAT  3000000 ...copied....\n"
                                  "\t3 of 3 pieces copied\n"
                                  "\n\n\n ----->Hit a key..." +
                                  menu);
}

// Whole runs with /L: the pieces go onto diskettes one by one, largest
// first, the last piece beside the small file; under /Z the pieces are
// plain files; the menu counts the file in pieces once while any piece is
// left, and so does the summary.
TEST_F(PiecesTest, AWholeRunCopiesEveryPiece) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string small_command;
    } cases[] = {
        {"through the menu", {"*.*", "a:", "/l"}, "xcopy C:\\WORK\\SMALL.TXT  A:"},
        {"under /Z", {"*.*", "a:", "/L/Z"}, "pkzip -a A:SMALL.zip  C:\\WORK\\SMALL.TXT "},
        {"unattended", {"*.*", "a:", "/a", "/l"}, "xcopy C:\\WORK\\SMALL.TXT  A:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put_pkzip_on_path();
        fake::add_file("C:\\WORK\\BIG.DAT", 3000000);
        fake::add_file("C:\\WORK\\SMALL.TXT", 10000);
        DisketteOfFiles drive;
        fake::keys_from_file();
        fake::end_keys();
        fake::type_keys("afafa");
        RunResult result = run_dfill(c.arguments);
        drive.note();
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(result.left_through_end_process) << "the run ends when nothing is left";
        bool zipped = c.small_command[0] == 'p';
        EXPECT_EQ(drive.diskettes,
                  (std::vector<std::vector<std::string>>{
                      {"BIG.001"}, {"BIG.002"}, {"BIG.003", zipped ? "SMALL.ZIP" : "SMALL.TXT"}}));
        std::vector<std::string> lines = fake::command_lines();
        std::vector<std::string> copies;
        for (const std::string& line : lines)
            if (line.compare(0, 9, "dothework") != 0)
                copies.push_back(line);
        EXPECT_EQ(copies, (std::vector<std::string>{
                              "piece C:\\WORK\\BIG.DAT  A:BIG.001 /P:1 /L:1457663",
                              "copy A:BIG.001 NUL",
                              "piece C:\\WORK\\BIG.DAT  A:BIG.002 /P:2 /L:1457663",
                              "copy A:BIG.002 NUL",
                              "piece C:\\WORK\\BIG.DAT  A:BIG.003 /P:3 /L:1457663",
                              "copy A:BIG.003 NUL",
                              c.small_command,
                              zipped ? "copy A:SMALL.ZIP NUL" : "copy A:SMALL.TXT NUL",
                          }));
        if (c.arguments.size() == 3) {
            EXPECT_EQ(
                lines_with("There are yet"),
                (std::vector<std::string>{"There are yet 2 files (3010000 bytes) left to copy",
                                          "There are yet 2 files (1552337 bytes) left to copy",
                                          "There are yet 2 files (1552337 bytes) left to copy",
                                          "There are yet 2 files (94674 bytes) left to copy",
                                          "There are yet 2 files (94674 bytes) left to copy"}));
            EXPECT_EQ(lines_with("1 of them goes"),
                      (std::vector<std::string>{"1 of them goes in pieces (3 pieces left)",
                                                "1 of them goes in pieces (2 pieces left)",
                                                "1 of them goes in pieces (2 pieces left)",
                                                "1 of them goes in pieces (1 piece left)",
                                                "1 of them goes in pieces (1 piece left)"}));
        }
        std::string out = fake::output();
        EXPECT_NE(out.find("Copied: 2 files (3010000 bytes)\n"), std::string::npos) << out;
        TearDown();
    }
}

// A piece taken off the diskette (an erase from the menu) is left to copy
// again, and goes back under its own name; a file in pieces that changed
// since the scan is not copied further, and the summary says why.
TEST_F(PiecesTest, PiecesErasedOrChangedAreLeft) {
    fake::add_file("C:\\WORK\\BIG.DAT", 3000000);
    fake::add_file("C:\\WORK\\SMALL.TXT", 10000);
    DisketteOfFiles drive;
    // The third fill meets the file grown since the scan.
    fake::on_command("dothework",
                     [](const std::string&) { fake::resize("C:\\WORK\\BIG.DAT", 3000001); });
    fake::keys_from_file();
    fake::end_keys();
    fake::type_keys("aeafaq");
    RunResult result = run_dfill({"*.*", "a:", "/l"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(lines_with("There are yet"), (std::vector<std::string>{
                                               "There are yet 2 files (3010000 bytes) left to copy",
                                               "There are yet 2 files (1552337 bytes) left to copy",
                                               "There are yet 2 files (3010000 bytes) left to copy",
                                               "There are yet 2 files (1552337 bytes) left to copy",
                                               "There are yet 2 files (1552337 bytes) left to copy",
                                               "There are yet 1 files (1542337 bytes) left to copy",
                                           }));
    std::vector<std::string> lines = fake::command_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "piece C:\\WORK\\BIG.DAT  A:BIG.001 /P:1 /L:1457663"),
              2);
    std::string out = fake::output();
    EXPECT_NE(out.find("Left: 1 file (1542337 bytes)\n"
                       "  C:\\WORK\\BIG.DAT  3000000  changed since the scan\n"),
              std::string::npos)
        << out;
}
