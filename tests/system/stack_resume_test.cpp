// Whole runs that resume a stack (/R) on the fake: the files the changer's
// records list count as copied from the start and the first screen says
// so, the run goes on at a blank diskette, and the summary counts them.
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "system_test_support.h"

using StackResumeTest = SystemTest;

namespace {

void add_three_files() {
    fake::add_file("C:\\WORK\\A.TXT", 10);
    fake::add_file("C:\\WORK\\B.TXT", 20);
    fake::add_file("C:\\WORK\\C.TXT", 30);
}

}  // namespace

// The files on the stack are Copied with their diskette's serial, named on
// the first screen (held for a key), left out of the menu's count and
// counted in the summary; a blank diskette in the drive is used as it is.
TEST_F(StackResumeTest, FilesOnTheStackCountAsCopied) {
    add_three_files();
    fake::put_on_stack('A', "C:\\WORK\\A.TXT", 10, 1, 0x11);
    fake::put_on_stack('A', "C:\\WORK\\B.TXT", 20, 3, 0x33);
    fake::put_on_stack('A', "C:\\WORK\\C.TXT", 31, 2, 0x22);                   // another size
    fake::put_on_stack('A', "C:\\WORK\\C.TXT", 30, 2, 0x22, nullptr, "C:\\");  // another start
    std::string first_screen;
    fake::when_printed("Hit a key", [&] { first_screen = fake::screen_text(); });
    std::string menu;
    fake::when_printed("left to copy", [&] { menu = fake::row(1); });
    fake::type_keys(" q");
    RunResult result = run_dfill({"*.*", "a:", "/r"});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.ran_out_of_keys);
    EXPECT_EQ(split_lines(first_screen).front(), "2 files are already on DISK001-DISK003");
    EXPECT_EQ(menu, "There are yet 1 files (30 bytes) left to copy");
    EXPECT_TRUE(fake::command_lines().empty()) << "the blank diskette in the drive is used";
    std::vector<std::string> statuses;
    for (const CatalogEntry* e : file_entries())
        statuses.push_back(std::string(e->find_record.name) + " " + std::to_string(e->status) +
                           " " + std::to_string(e->serial));
    EXPECT_EQ(statuses, (std::vector<std::string>{"C.TXT 0 0", "B.TXT 1 51", "A.TXT 1 17"}));
    std::string out = fake::output();
    EXPECT_NE(out.find("Copied: 2 files (30 bytes)\n"
                       "  of them 2 (30 bytes) on DISK001-DISK003 before this run\n"),
              std::string::npos)
        << out;
}

// Where the run goes on: the diskette in the drive when it is blank, else a
// blank one put in as f does; none when nothing is left, and none put in
// ends the run. Without /R the stack is not asked about.
TEST_F(StackResumeTest, TheRunGoesOnAtABlankDiskette) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<const char*> on_stack;  // of A.TXT, B.TXT, C.TXT
        std::function<void()> setup;
        std::vector<std::string> commands;  // before the first menu's
        int status;
        std::string said;  // a line of the output
    } cases[] = {
        {"a blank in the drive", {"/r"}, {"A.TXT"}, [] {}, {}, 0, "1 file is already on DISK001"},
        {"a diskette with files",
         {"/r"},
         {"A.TXT"},
         [] { fake::add_file("A:\\OLD.TXT", 5); },
         {"dothework A: /u"},
         0,
         "1 file is already on DISK001"},
        {"a diskette with room taken",
         {"/r"},
         {"A.TXT"},
         [] { fake::script_free_space('A', {fake::free_bytes(1000, 1457664)}); },
         {"dothework A: /u"},
         0,
         "1 file is already on DISK001"},
        {"every file on the stack",
         {"/r"},
         {"A.TXT", "B.TXT", "C.TXT"},
         [] { fake::add_file("A:\\OLD.TXT", 5); },
         {},
         0,
         "3 files are already on DISK001"},
        {"no other diskette put in",
         {"/r"},
         {"A.TXT"},
         [] {
             fake::add_file("A:\\OLD.TXT", 5);
             fake::dothework_formats_in_place('A');
         },
         {"dothework A: /u"},
         3,
         "No blank diskette could be put in A: to go on with the stack"},
        {"a drive of no changer",
         {"/r"},
         {},
         [] { fake::set_drive_kind('A', drive_holds_image); },
         {},
         3,
         "A: holds no diskette changer, so there is no stack to resume (/R)"},
        {"without /R", {}, {"A.TXT"}, [] { fake::add_file("A:\\OLD.TXT", 5); }, {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        add_three_files();
        for (const char* name : c.on_stack)
            fake::put_on_stack('A', std::string("C:\\WORK\\") + name,
                               fake::size_of(std::string("C:\\WORK\\") + name), 1);
        c.setup();
        std::vector<std::string> before_menu;
        fake::when_printed("Menu:", [&] {
            if (before_menu.empty())
                before_menu = fake::command_lines();
        });
        fake::type_keys(" q");
        fake::end_keys();
        std::vector<std::string> arguments = {"*.*", "a:"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunResult result = run_dfill(arguments);
        EXPECT_EQ(result.status, c.status);
        std::vector<std::string> commands =
            before_menu.empty() ? fake::command_lines() : before_menu;
        EXPECT_EQ(commands, c.commands);
        if (!c.said.empty()) {
            EXPECT_NE(fake::output().find(c.said + "\n"), std::string::npos) << fake::output();
        }
        bool refused = std::string(c.name) == "a drive of no changer";
        EXPECT_EQ(fake::stack_questions('A') > 0, !c.arguments.empty() && !refused);
        TearDown();
    }
}

// Under /L the pieces the stack holds of a file in pieces count as copied,
// each by its number, offset and size; the file itself is still left while
// a piece of it is, and the first screen and the summary name the pieces
// apart from the whole files.
TEST_F(StackResumeTest, PiecesOnTheStackCountAsCopied) {
    const std::int64_t piece = 1457663;  // a blank diskette's free space, less a byte
    fake::add_file("C:\\WORK\\A.TXT", 10);
    fake::add_file("C:\\WORK\\BIG.BIN", 3000000);
    fake::put_on_stack('A', "C:\\WORK\\A.TXT", 10, 1, 0x11);
    const StackPiece first{1, 3, 0, piece};
    const StackPiece second{2, 3, piece, piece};
    const StackPiece cut_otherwise{3, 3, 2 * piece + 1, 3000000 - 2 * piece - 1};
    fake::put_on_stack('A', "C:\\WORK\\BIG.BIN", 3000000, 1, 0x11, &first);
    fake::put_on_stack('A', "C:\\WORK\\BIG.BIN", 3000000, 2, 0x22, &second);
    fake::put_on_stack('A', "C:\\WORK\\BIG.BIN", 3000000, 2, 0x22, &cut_otherwise);
    std::string first_screen;
    fake::when_printed("Hit a key", [&] { first_screen = fake::screen_text(); });
    fake::type_keys(" q");
    RunResult result = run_dfill({"*.*", "a:", "/R", "/L"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(split_lines(first_screen).front(),
              "1 file and 2 pieces of 1 file in pieces are already on DISK001-DISK002");
    std::vector<int> pieces;
    for (const CatalogEntry* e : file_entries())
        if (e->piece != nullptr)
            pieces.push_back(e->status);
    EXPECT_EQ(pieces, (std::vector<int>{Copied, Copied, NotCopied}));
    std::string out = fake::output();
    EXPECT_NE(out.find("Copied: 1 file (10 bytes)\n"
                       "  of them 1 file and 2 pieces (2915336 bytes) already on "
                       "DISK001-DISK002\n"),
              std::string::npos)
        << out;
}
