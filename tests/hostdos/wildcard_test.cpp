// Tests of DOS wildcard matching on the 8.3 fields.
#include "hostdos/names/wildcard.h"

#include <gtest/gtest.h>

TEST(Wildcard, TemplatesAreElevenCharacters) {
    struct Row {
        const char* pattern;
        const char* fields;
    } rows[] = {
        {"*.*", "???????????"},
        {"*.", "????????   "},
        {"*", "????????   "},
        {"A*.T?T", "A???????T?T"},
        {"FIL*NAM.*", "FIL????????"},
        {"readme.txt", "README  TXT"},
        {"LONGFILENAME.TEXT", "LONGFILETEX"},
        {"?", "?          "},
        {".", ".          "},
        {"..", "..         "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        NameTemplate t = make_name_template(row.pattern);
        EXPECT_EQ(std::string(t.data(), 11), row.fields);
    }
}

TEST(Wildcard, MatchesAsTheDirectorySearchDoes) {
    struct Row {
        const char* pattern;
        const char* name;
        bool matches;
    } rows[] = {
        // Everything, and names without an extension.
        {"*.*", "README.TXT", true},
        {"*.*", "MAKEFILE", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*", "MAKEFILE", true},
        {"*", "README.TXT", false},
        {"*.", "MAKEFILE", true},
        {"*.", "README.TXT", false},
        // ? matches the blank padding too.
        {"A?.TXT", "A.TXT", true},
        {"A?.TXT", "AB.TXT", true},
        {"A?.TXT", "ABC.TXT", false},
        {"????????.???", "X", true},
        {"*.T?T", "NOTES.TXT", true},
        {"*.TX?", "NOTES.TX", true},
        {"*.T?T", "NOTES.TT", false},
        {"*.T?T", "NOTES.DOC", false},
        // Text after * in a field is ignored.
        {"FIL*NAM.*", "FILE.DOC", true},
        {"R*X.TXT", "README.TXT", true},
        // Exact names, either case, and cut to the fields' widths.
        {"readme.txt", "README.TXT", true},
        {"README", "README.TXT", false},
        {"README.TXT", "README", false},
        {"LONGFILENAME.TXT", "LONGFILE.TXT", true},
        {"PKZIP.EXE", "PKZIP", false},
        {"PKZIP", "PKZIP.EXE", false},
        // A pattern with a second dot matches nothing.
        {"A.B.C", "A.B", false},
        {"*.*.*", "A.B", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " vs " + row.name);
        EXPECT_EQ(wildcard_matches(row.pattern, row.name), row.matches);
    }
}

TEST(Wildcard, TemplateNameGivesTheNameBack) {
    EXPECT_EQ(template_name(make_name_template("readme.txt")), "README.TXT");
    EXPECT_EQ(template_name(make_name_template("longfilename")), "LONGFILE");
    EXPECT_EQ(template_name(make_name_template("x.abcd")), "X.ABC");
}
