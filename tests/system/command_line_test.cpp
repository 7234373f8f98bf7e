// The command line: the pattern and the destination, the options after
// them and the words refused, the words that ask for information, the PKZIP
// search, the destination test, and the refusals of arguments the fixed
// texts cannot hold, each with its exit status.
#include "control/command_line.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "state/program_state.h"
#include "system_test_support.h"

using CommandLineTest = SystemTest;

namespace {

struct Parsed {
    int result;
    std::vector<std::string> arguments;  // as left in place
};

Parsed parse(const std::vector<std::string>& arguments) {
    std::vector<std::vector<char>> storage{{'D', 'F', 'I', 'L', 'L', '\0'}};
    for (const std::string& a : arguments)
        storage.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    Parsed parsed;
    parsed.result = parse_command_line(static_cast<int>(argv.size()), argv.data());
    for (std::size_t i = 1; i < storage.size(); ++i) parsed.arguments.push_back(storage[i].data());
    return parsed;
}

}  // namespace

// The option flags as a text: S, Z, A, T, L, R and P (for --plan), in that
// order, for each flag set.
std::string flags_set() {
    std::string flags;
    const std::pair<char, int> all[] = {
        {'S', program_state.include_subdirs}, {'Z', program_state.use_pkzip},
        {'A', program_state.unattended},      {'T', program_state.keep_trees},
        {'L', program_state.in_pieces},       {'R', program_state.resume_stack},
        {'P', program_state.plan_only},
    };
    for (const auto& [letter, flag] : all)
        if (flag)
            flags += letter;
    return flags;
}

TEST_F(CommandLineTest, OptionsSourceAndDestination) {
    const std::string fifty(50, 'X');
    const std::string forty_nine(49, 'X');
    std::string seventy_six_of_s;
    for (int i = 0; i < 38; ++i) seventy_six_of_s += "/S";
    auto pkzip_here = [] { fake::add_file("C:\\WORK\\PKZIP.COM", 1); };
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void()> setup;
        int status;  // 0: the run goes on
        const char* source;
        const char* dest;
        const char* flags;
        std::string message;  // printed, or empty for nothing printed
    } cases[] = {
        {"plain", {"*.*", "a:"}, nullptr, 0, "*.*", "A:", "", ""},
        {"lower-case /s", {"*.txt", "a:", "/s"}, nullptr, 0, "*.TXT", "A:", "S", ""},
        {"every switch, one word each",
         {"*.*", "a:", "/s", "/Z", "/a", "/t", "/l", "/r", "--PLAN"},
         pkzip_here,
         0,
         "*.*",
         "A:",
         "SZATLRP",
         ""},
        {"switches glued in DOS style",
         {"*.*", "a:", "/S/a/T"},
         nullptr,
         0,
         "*.*",
         "A:",
         "SAT",
         ""},
        {"a switch twice", {"*.*", "a:", "/S", "/s"}, nullptr, 0, "*.*", "A:", "S", ""},
        {"--plan in any case", {"*.*", "a:", "--Plan"}, nullptr, 0, "*.*", "A:", "P", ""},
        {"an unknown switch", {"*.*", "a:", "/x"}, nullptr, 2, "", "", "", "Invalid switch - /X\n"},
        {"an unknown switch glued to known ones",
         {"*.*", "a:", "/S/Q/Z"},
         nullptr,
         2,
         "",
         "",
         "",
         "Invalid switch - /Q\n"},
        {"two letters after one slash",
         {"*.*", "a:", "/SZ"},
         nullptr,
         2,
         "",
         "",
         "",
         "Invalid switch - /SZ\n"},
        {"a slash alone", {"*.*", "a:", "/"}, nullptr, 2, "", "", "", "Invalid switch - /\n"},
        {"a switch with a hyphen",
         {"*.*", "a:", "-s"},
         nullptr,
         2,
         "",
         "",
         "",
         "Invalid switch - -S\n"},
        {"an unknown long switch",
         {"*.*", "a:", "--zip"},
         nullptr,
         2,
         "",
         "",
         "",
         "Invalid switch - --ZIP\n"},
        {"an extra word",
         {"*.*", "a:", "extra"},
         nullptr,
         2,
         "",
         "",
         "",
         "Too many parameters - EXTRA\n"},
        {"the first refusal is said",
         {"*.*", "a:", "b.txt", "/x"},
         nullptr,
         2,
         "",
         "",
         "",
         "Too many parameters - B.TXT\n"},
        {"a switch glued to the destination",
         {"*.*", "a:/s"},
         nullptr,
         3,
         "*.*",
         "A:/S",
         "",
         "The destination must be a drive letter and a colon, as in a: (not A:/S)\n"},
        {"a folder behind the colon",
         {"*.*", "a:\\backup"},
         nullptr,
         3,
         "*.*",
         "A:\\BACKUP",
         "",
         "The destination must be a drive letter and a colon, as in a: (not A:\\BACKUP)\n"},
        {"a forward-slash path as the pattern",
         {"/src/*.c", "a:"},
         nullptr,
         0,
         "/SRC/*.C",
         "A:",
         "",
         ""},
        {"current drive: its folder is the source",
         {"*.*", "c:"},
         nullptr,
         3,
         "*.*",
         "C:",
         "",
         "Cannot perform a cyclic copy to destination drive C:\n"},
        // The pattern and the destination are always the first two words.
        {"options first",
         {"/S", "*.*", "a:"},
         nullptr,
         2,
         "",
         "",
         "",
         "Too many parameters - A:\n"},
        {"unknown drive",
         {"*.*", "q:"},
         nullptr,
         3,
         "*.*",
         "Q:",
         "",
         "Unable to locate destination drive Q:\n"},
        {"refused drive",
         {"*.*", "b:"},
         [] { fake::refuse_drive('B'); },
         3,
         "*.*",
         "B:",
         "",
         "Unable to locate destination drive B:\n"},
        {"no PKZIP",
         {"*.*", "q:", "/s", "/z"},
         [] { fake::add_file("C:\\WORK\\PKZIP", 1); },
         2,
         "",
         "",
         "",
         "Cannot find PKZIP.COM or PKZIP.EXE\n"},
        {"a bad switch said before a missing PKZIP",
         {"*.*", "a:", "/z", "/y"},
         nullptr,
         2,
         "",
         "",
         "",
         "Invalid switch - /Y\n"},
        {"PKZIP.EXE along PATH",
         {"*.*", "a:", "/z"},
         [] {
             fake::add_folder("C:\\TOOLS");
             fake::add_file("C:\\TOOLS\\PKZIP.EXE", 1);
             fake::set_path("C:\\NONE;C:\\TOOLS");
         },
         0,
         "*.*",
         "A:",
         "Z",
         ""},
        {"49 characters fit", {forty_nine, "a:"}, nullptr, 0, forty_nine.c_str(), "A:", "", ""},
        {"source of 50 characters",
         {fifty, "a:"},
         nullptr,
         2,
         "",
         "",
         "",
         "The source file specification is longer than 49 characters: " + fifty + "\n"},
        {"destination of 50 characters",
         {"*.*", "A:" + fifty.substr(2)},
         nullptr,
         2,
         "*.*",
         "",
         "",
         "The destination is longer than 49 characters: A:" + fifty.substr(2) + "\n"},
        {"joined arguments beyond 127",
         {fifty, fifty, std::string(28, 'Y')},
         nullptr,
         2,
         "",
         "",
         "",
         "The command line is longer than 127 characters\n"},
        {"joined arguments of 127",
         {forty_nine, "a:", seventy_six_of_s},
         nullptr,
         0,
         forty_nine.c_str(),
         "A:",
         "S",
         ""},
        {"source with a folder",
         {"sub\\*.*", "a:"},
         nullptr,
         2,
         "SUB\\*.*",
         "A:",
         "",
         "The source file specification must be a file name pattern in the current folder: "
         "SUB\\*.*\n"},
        {"source with a drive",
         {"c:*.*", "a:"},
         nullptr,
         2,
         "C:*.*",
         "A:",
         "",
         "The source file specification must be a file name pattern in the current folder: "
         "C:*.*\n"},
        {"destination without its colon",
         {"*.*", "a"},
         nullptr,
         3,
         "*.*",
         "A",
         "",
         "The destination must be a drive letter and a colon, as in a: (not A)\n"},
        {"drive tested first",
         {"sub\\*.*", "q:"},
         nullptr,
         3,
         "SUB\\*.*",
         "Q:",
         "",
         "Unable to locate destination drive Q:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.setup)
            c.setup();
        Parsed parsed = parse(c.arguments);
        EXPECT_EQ(parsed.result, c.status);
        EXPECT_STREQ(program_state.source_spec, c.source);
        EXPECT_STREQ(program_state.dest, c.dest);
        if (c.status == 0 || c.status == 3) {
            EXPECT_EQ(flags_set(), c.flags);
        }
        EXPECT_EQ(fake::output(), c.message);
        EXPECT_EQ(fake::current_drive(), 3) << "the current drive is left as it was";
        for (const std::string& a : parsed.arguments) {
            std::string upper = a;
            for (char& ch : upper)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(a, upper) << "arguments are upper-cased in place";
        }
        TearDown();
    }
}

// --help, -h and --version are answered wherever they stand, the first of
// them counting; in any case.
TEST_F(CommandLineTest, WordsThatAskForInformation) {
    struct Case {
        std::vector<std::string> arguments;
        int asked;
    } cases[] = {
        {{}, NoInformation},           {{"*.*", "a:", "/s"}, NoInformation},
        {{"--help"}, UsageAsked},      {{"-h"}, UsageAsked},
        {{"-H"}, UsageAsked},          {{"*.*", "a:", "/x", "--HELP"}, UsageAsked},
        {{"--version"}, VersionAsked}, {{"*.*", "--Version", "-h"}, VersionAsked},
        {{"--helpme"}, NoInformation}, {{"-help"}, NoInformation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::vector<char>> storage{{'D', '\0'}};
        for (const std::string& a : c.arguments)
            storage.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
        std::vector<char*> argv;
        for (auto& s : storage) argv.push_back(s.data());
        EXPECT_EQ(information_asked(static_cast<int>(argv.size()), argv.data()), c.asked);
    }
}

// The copies must not land among the files being copied, whatever drive
// shows the folder: the destination's current folder may be neither the
// start folder nor, with /S, a folder below it.
TEST_F(CommandLineTest, TheDestinationMayNotBeTheSourceFolder) {
    struct Case {
        const char* name;
        const char* shows;  // the folder drive B: shows
        const char* option;
        int result;
    } cases[] = {
        {"the start folder", "C:\\WORK", "", 0},
        {"the start folder, with /S", "C:\\WORK", "/s", 0},
        {"below it, with /S", "C:\\WORK\\SUB", "/s", 0},
        {"below it, without /S", "C:\\WORK\\SUB", "", 1},
        {"a folder beside it with a longer name", "C:\\WORKS", "/s", 1},
        {"the folder above it", "C:\\", "/s", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::add_folder("C:\\WORK\\SUB");
        fake::add_folder("C:\\WORKS");
        fake::add_drive('B');
        fake::show_folder_as_drive('B', c.shows);
        std::strcpy(program_state.start_dir, "C:\\WORK");
        std::vector<std::string> arguments{"*.*", "b:"};
        if (*c.option)
            arguments.push_back(c.option);
        Parsed parsed = parse(arguments);
        EXPECT_EQ(parsed.result, c.result ? 0 : 3);
        EXPECT_EQ(fake::output(),
                  c.result ? "" : "Cannot perform a cyclic copy to destination drive B:\n");
        TearDown();
    }
}

TEST_F(CommandLineTest, DriveExistsLooksOnlyAtTheFirstCharacter) {
    struct Case {
        const char* drive;
        int exists;
    } cases[] = {{"A:", 1}, {"A", 1}, {"AXYZ", 1}, {"C:", 1},
                 {"Q:", 0}, {"", 0},  {"1:", 0},   {"\xC1:", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        EXPECT_EQ(drive_exists(c.drive), c.exists);
        EXPECT_EQ(fake::current_drive(), 3);
    }
}
