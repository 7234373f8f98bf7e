// Tests of where a program finds the bundled commands from its own location:
// the build tree, an installed tree, and a command in Z: itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "hostdos/world/dos_world.h"
#include "temp_folder.h"

namespace {

std::string real_path(const std::string& path) {
    std::string out;
    if (char* real = realpath(path.c_str(), nullptr)) {
        out = real;
        free(real);
    }
    return out;
}

struct Layout {
    const char* what;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    const char* program;
    const char* expected;  // the folder, below the tree; "" for none
};

const std::string installed_z = std::string("bin/") + DFILL_INSTALLED_Z_FROM_BIN;

TEST(BundledCommandsFolder, FoundFromTheProgramsOwnFolder) {
    const Layout layouts[] = {
        {"build tree: z beside the program", {"bin/z"}, {"bin/dfill"}, "bin/dfill", "bin/z"},
        {"installed: libexec from bin/",
         {installed_z},
         {"bin/dfill"},
         "bin/dfill",
         installed_z.c_str()},
        {"installed: a file named z beside is no folder",
         {installed_z},
         {"bin/dfill", "bin/z"},
         "bin/dfill",
         installed_z.c_str()},
        {"the installed commands program beside its z",
         {"libexec/dfill/z"},
         {"libexec/dfill/dfill-commands"},
         "libexec/dfill/dfill-commands",
         "libexec/dfill/z"},
        {"a command in Z: itself", {}, {"bin/z/COMMAND.COM"}, "bin/z/COMMAND.COM", "bin/z"},
        {"no commands anywhere: the program's folder", {}, {"bin/dfill"}, "bin/dfill", "bin"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        TempFolder tree;
        ASSERT_TRUE(tree.made());
        for (const std::string& folder : layout.folders) tree.make_folder(folder);
        for (const std::string& file : layout.files) ASSERT_TRUE(tree.write(file));
        std::string expected = real_path(tree.path(layout.expected));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(bundled_commands_folder_of(tree.path(layout.program)), expected);
    }
}

TEST(BundledCommandsFolder, NoneForARelativeProgramPath) {
    EXPECT_EQ(bundled_commands_folder_of("bin/dfill"), "");
    EXPECT_EQ(bundled_commands_folder_of(""), "");
}

}  // namespace
