// The command line: options anywhere in the joined, upper-cased arguments,
// the PKZIP search, the destination test, and the refusals of arguments the
// fixed texts cannot hold.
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

TEST_F(CommandLineTest, OptionsSourceAndDestination) {
    const std::string fifty(50, 'X');
    const std::string forty_nine(49, 'X');
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void()> setup;
        int result;
        const char* source;
        const char* dest;
        int subdirs;
        int pkzip;
        std::string message;  // printed, or empty for nothing printed
    } cases[] = {
        {"plain", {"*.*", "a:"}, nullptr, 1, "*.*", "A:", 0, 0, ""},
        {"lower-case /s", {"*.txt", "a:", "/s"}, nullptr, 1, "*.TXT", "A:", 1, 0, ""},
        // The option counts, but a destination with anything behind its
        // colon is refused once the drive has been tested.
        {"glued to the destination",
         {"*.*", "a:/s"},
         nullptr,
         0,
         "*.*",
         "A:/S",
         1,
         0,
         "The destination must be a drive letter and a colon, as in a: (not A:/S)\n"},
        {"a folder behind the colon",
         {"*.*", "a:\\backup"},
         nullptr,
         0,
         "*.*",
         "A:\\BACKUP",
         0,
         0,
         "The destination must be a drive letter and a colon, as in a: (not A:\\BACKUP)\n"},
        {"split over two arguments", {"*.*", "a:", "x/", "s"}, nullptr, 1, "*.*", "A:", 1, 0, ""},
        {"inside a forward-slash path", {"/src/*.c", "a:"}, nullptr, 1, "/SRC/*.C", "A:", 1, 0, ""},
        {"/SZ is only /S", {"*.*", "a:", "/SZ"}, nullptr, 1, "*.*", "A:", 1, 0, ""},
        {"/ZS is only /Z",
         {"*.*", "a:", "/ZS"},
         [] { fake::add_file("C:\\WORK\\PKZIP.COM", 1); },
         1,
         "*.*",
         "A:",
         0,
         1,
         ""},
        {"third argument ignored", {"*.*", "a:", "extra"}, nullptr, 1, "*.*", "A:", 0, 0, ""},
        {"current drive: its folder is the source",
         {"*.*", "c:"},
         nullptr,
         0,
         "*.*",
         "C:",
         0,
         0,
         "Cannot perform a cyclic copy to destination drive C:\n"},
        {"options first",
         {"/S", "*.*", "a:"},
         nullptr,
         0,
         "/S",
         "*.*",
         1,
         0,
         "Unable to locate destination drive *.*\n"},
        {"unknown drive",
         {"*.*", "q:"},
         nullptr,
         0,
         "*.*",
         "Q:",
         0,
         0,
         "Unable to locate destination drive Q:\n"},
        {"refused drive",
         {"*.*", "b:"},
         [] { fake::refuse_drive('B'); },
         0,
         "*.*",
         "B:",
         0,
         0,
         "Unable to locate destination drive B:\n"},
        {"no PKZIP",
         {"*.*", "q:", "/s", "/z"},
         [] { fake::add_file("C:\\WORK\\PKZIP", 1); },
         0,
         "",
         "",
         1,
         0,
         "Cannot find PKZIP.COM or PKZIP.EXE\n"},
        {"PKZIP.EXE along PATH",
         {"*.*", "a:", "/z"},
         [] {
             fake::add_folder("C:\\TOOLS");
             fake::add_file("C:\\TOOLS\\PKZIP.EXE", 1);
             fake::set_path("C:\\NONE;C:\\TOOLS");
         },
         1,
         "*.*",
         "A:",
         0,
         1,
         ""},
        {"49 characters fit", {forty_nine, "a:"}, nullptr, 1, forty_nine.c_str(), "A:", 0, 0, ""},
        {"source of 50 characters",
         {fifty, "a:"},
         nullptr,
         0,
         "",
         "",
         0,
         0,
         "The source file specification is longer than 49 characters: " + fifty + "\n"},
        {"destination of 50 characters",
         {"*.*", "A:" + fifty.substr(2)},
         nullptr,
         0,
         "*.*",
         "",
         0,
         0,
         "The destination is longer than 49 characters: A:" + fifty.substr(2) + "\n"},
        {"joined arguments beyond 127",
         {fifty, fifty, std::string(28, 'Y')},
         nullptr,
         0,
         "",
         "",
         0,
         0,
         "The command line is longer than 127 characters\n"},
        {"joined arguments of 127",
         {forty_nine, "a:", std::string(76, 'Y')},
         nullptr,
         1,
         forty_nine.c_str(),
         "A:",
         0,
         0,
         ""},
        {"source with a folder",
         {"sub\\*.*", "a:"},
         nullptr,
         0,
         "SUB\\*.*",
         "A:",
         0,
         0,
         "The source file specification must be a file name pattern in the current folder: "
         "SUB\\*.*\n"},
        {"source with a drive",
         {"c:*.*", "a:"},
         nullptr,
         0,
         "C:*.*",
         "A:",
         0,
         0,
         "The source file specification must be a file name pattern in the current folder: "
         "C:*.*\n"},
        {"destination without its colon",
         {"*.*", "a"},
         nullptr,
         0,
         "*.*",
         "A",
         0,
         0,
         "The destination must be a drive letter and a colon, as in a: (not A)\n"},
        {"drive tested first",
         {"sub\\*.*", "q:"},
         nullptr,
         0,
         "SUB\\*.*",
         "Q:",
         0,
         0,
         "Unable to locate destination drive Q:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.setup)
            c.setup();
        Parsed parsed = parse(c.arguments);
        EXPECT_EQ(parsed.result, c.result);
        EXPECT_STREQ(program_state.source_spec, c.source);
        EXPECT_STREQ(program_state.dest, c.dest);
        EXPECT_EQ(program_state.include_subdirs, c.subdirs);
        EXPECT_EQ(program_state.use_pkzip, c.pkzip);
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
        Parsed parsed = parse({"*.*", "b:", c.option});
        EXPECT_EQ(parsed.result, c.result);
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
