// Hidden files (every host name that starts with a dot) through COMMAND.COM
// /c: XCOPY, COPY, TYPE and PKZIP take one when it is named exactly by its
// DOS name; wildcards, and ERASE, still pass it over.
#include <gtest/gtest.h>

#include <cctype>

#include "command_runner.h"
#include "hostdos/names/short_names.h"

namespace {

struct HiddenCase {
    const char* name;
    std::string line;
    int status;
    std::vector<const char*> printed;
    bool copied_to_dest = false;  // A:'s host copy holds the hidden file's bytes
    bool left_out = false;        // nothing of the hidden file reaches A:
};

TEST(HiddenFileTest, TakenWhenNamedExactly) {
    CommandWorld world;
    const std::string host_name = ".gitignore";
    const std::string bytes = "build*/\r\n*.o\r\n";
    ASSERT_TRUE(write_file(world.source() + "/" + host_name, bytes));
    ASSERT_TRUE(write_file(world.source() + "/plain.txt", "plain\r\n"));
    // The only aliased name in its folder, so it has the plain alias.
    const std::string alias = short_name_alias(world.source(), host_name, 0);
    // Its alias in A:'s folder, where a copy read back from A: lies.
    const std::string dest_alias = short_name_alias(world.dest(), host_name, 0);
    std::string lower_alias = alias;
    for (char& c : lower_alias) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    const HiddenCase cases[] = {
        {"xcopy by exact name", "xcopy D:\\" + alias + "  A:", 0, {"1 File(s) copied"}, true},
        {"xcopy in lower case", "xcopy d:" + lower_alias + " a:", 0, {"1 File(s) copied"}, true},
        {"copy to NUL", "copy A:" + dest_alias + " NUL", 0, {"        1 File(s) copied"}},
        {"copy from the source to NUL",
         "copy D:" + alias + " NUL",
         0,
         {"        1 File(s) copied"}},
        {"copy to a drive", "copy D:" + alias + " A:", 0, {"1 File(s) copied"}, true},
        {"type", "type " + alias, 0, {"build*/"}},
        {"xcopy of every file leaves it out",
         "xcopy D:*.*  A:",
         0,
         {"1 File(s) copied"},
         false,
         true},
        {"a wildcard of its name finds nothing",
         "xcopy D:" + alias.substr(0, 4) + "*  A:",
         1,
         {"File not found", "0 File(s) copied"},
         false,
         true},
        {"copy of every file leaves it out", "copy D:*.* NUL", 0, {"        1 File(s) copied"}},
        {"erase still refuses it", "erase D:" + alias, 1, {"File not found"}, false, true},
    };
    for (const HiddenCase& c : cases) {
        SCOPED_TRACE(c.name);
        run_shell("rm -f '" + world.dest() + "'/* '" + world.dest() + "'/.[!.]*");
        if (c.line.compare(0, 6, "copy A") == 0) {
            ASSERT_TRUE(write_file(world.dest() + "/" + host_name, bytes));
        }
        RunResult result = world.run(c.line);
        expect_run(result, c.status, c.printed, {"Bad command"});
        // A copy is stored under its DOS name: an alias depends on its
        // folder, so the host name would get another one in A:'s folder.
        if (c.copied_to_dest) {
            EXPECT_EQ(read_file(world.dest() + "/" + alias), bytes);
        }
        if (c.left_out) {
            EXPECT_FALSE(file_exists(world.dest() + "/" + host_name));
            EXPECT_FALSE(file_exists(world.dest() + "/" + alias));
        }
        EXPECT_EQ(read_file(world.source() + "/" + host_name), bytes) << "the source changed";
    }
}

// As the fill loop zips one file: its archive named after its DOS name.
TEST(HiddenFileTest, ZippedWhenNamedExactly) {
    CommandWorld world;
    const std::string host_name = ".profile";
    const std::string bytes = std::string(2000, 'p') + "\r\n";
    ASSERT_TRUE(write_file(world.source() + "/" + host_name, bytes));
    const std::string alias = short_name_alias(world.source(), host_name, 0);
    std::string archive = world.dest() + "/" + alias + ".ZIP";

    RunResult result = world.run("pkzip -a A:" + alias + ".zip  D:\\" + alias + " ");
    std::string adding = "  Adding: " + alias;
    expect_run(result, 0, {adding.c_str()}, {"File not found"});
    RunResult test = run_shell("unzip -t '" + archive + "'");
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_TRUE(contains(test.output, "No errors detected")) << test.output;
    EXPECT_EQ(run_shell("unzip -p '" + archive + "' '" + alias + "'").output, bytes);

    // A pattern leaves it out: nothing to add, no archive made.
    RunResult pattern = world.run("pkzip -a A:ALL.zip  D:\\*.*");
    EXPECT_TRUE(contains(pattern.output, "File not found")) << pattern.output;
    EXPECT_FALSE(file_exists(world.dest() + "/ALL.ZIP"));
}

}  // namespace
