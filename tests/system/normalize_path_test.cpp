// Backslash collapsing.
#include "catalog/normalize_path.h"

#include <string>

#include "system_test_support.h"

TEST(NormalizePath, CollapsesEveryRunOfBackslashesAndNothingElse) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\WORK\\\\REPORT.TXT", "C:\\WORK\\REPORT.TXT"},
        {"A\\\\\\B", "A\\B"},          // three in a row
        {"\\\\START", "\\START"},      // doubled at the start
        {"C:\\WORK\\", "C:\\WORK\\"},  // a single trailing one stays
        {"C:\\\\", "C:\\"},
        {"a/b//c", "a/b//c"},  // forward slashes are left alone
        {"xcopy C:\\\\X\\\\\\Y  A:", "xcopy C:\\X\\Y  A:"},
        {"NOSLASH", "NOSLASH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.in);
        EXPECT_EQ(normalize_path(text), 1);
        EXPECT_EQ(std::string(text), c.out);
    }
}

TEST(NormalizePath, EmptyTextGivesZero) {
    char text[4] = {'\0', 'X', 'Y', '\0'};
    EXPECT_EQ(normalize_path(text), 0);
    EXPECT_EQ(text[1], 'X');
}
