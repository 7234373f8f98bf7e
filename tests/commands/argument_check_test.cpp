// The check every command makes of its switches, the number of its names
// and a drive it is given, before it acts: the first fault in DOS's words.
#include <gtest/gtest.h>

#include "command_runner.h"

namespace {

TEST(ArgumentCheck, EachCommandTakesItsOwnSwitchesAndNames) {
    CommandWorld world;
    write_file(world.source() + "/report.txt", "report\r\n");
    const struct {
        const char* line;
        int status;
        const char* printed;
    } cases[] = {
        // One name too many: the first one too many is named.
        {"dir a: d: a:", 1, "Too many parameters - d:"},
        {"chkdsk a: d:", 255, "Too many parameters - d:"},
        {"copy report.txt a: d: a:", 1, "Too many parameters - d:"},
        {"erase a:x.txt a:y.txt", 1, "Too many parameters - a:y.txt"},
        {"cd a: d:", 1, "Too many parameters - d:"},
        {"dothework a: d:", 1, "Invalid parameter - d:"},
        {"xcopy report.txt a: d:", 4, "Invalid number of parameters"},
        {"type", 1, "Required parameter missing"},
        {"ren report.txt a.txt b.txt", 1, "Too many parameters - b.txt"},
        {"md a:x a:y", 1, "Too many parameters - a:y"},
        {"rd", 1, "Required parameter missing"},
        {"attrib report.txt a:", 1, "Too many parameters - a:"},
        {"attrib report.txt /a", 1, "Invalid switch - /A"},
        {"ren report.txt a.txt /s", 1, "Invalid switch - /S"},
        // Switches are matched whole, in any case, the longer ones too.
        {"copy report.txt a: /-y", 0, "1 File(s) copied"},
        {"xcopy report.txt a: /-Y /v", 0, "1 File(s) copied"},
        {"copy report.txt a: /-", 1, "Invalid switch - /-"},
        {"chkdsk a: /f /V", 0, "bytes total disk space"},
        {"dir a: /W /p", 0, "file(s)"},
        // A drive is a letter and a colon alone.
        {"chkdsk 1:", 255, "Invalid parameter - 1:"},
        {"chkdsk ab:", 255, "Invalid parameter - ab:"},
        {"dothework 1: /u", 1, "Invalid parameter - 1:"},
        {"cd 1:", 1, "Invalid drive"},
        {"cd A:", 0, "A:\\"},
        {"1:", 1, "Bad command or file name"},
        {"a:", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RunResult result = world.run(c.line);
        expect_run(result, c.status, {c.printed});
    }
}

}  // namespace
