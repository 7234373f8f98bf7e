// The shared console code: formatting, upper-casing and the two keyboard
// routines, over the fake screen and keyboard.
#include "platform/console.h"

#include <cstdint>
#include <limits>
#include <string>

#include "system_test_support.h"

using ConsoleTest = SystemTest;

TEST_F(ConsoleTest, FormatsTextsNumbersAndWidths) {
    struct Case {
        const char* name;
        std::string got;
        const char* want;
    };
    char buffer[128];
    auto formatted = [&](int result) {
        EXPECT_EQ(result, 0);
        return std::string(buffer);
    };
    const std::int64_t big = 5000000000LL;  // beyond 32 bits
    Case cases[] = {
        {"text", formatted(format_text(buffer, "chkdsk %s /f", "A:")), "chkdsk A: /f"},
        {"int", formatted(format_text(buffer, "%d files", 42)), "42 files"},
        {"negative", formatted(format_text(buffer, "%d", -7)), "-7"},
        {"long", formatted(format_text(buffer, "%ld", big)), "5000000000"},
        {"smallest",
         formatted(format_text(buffer, "%ld", std::numeric_limits<std::int64_t>::min())),
         "-9223372036854775808"},
        {"right width", formatted(format_text(buffer, "[%12ld]", std::int64_t{1457664})),
         "[     1457664]"},
        {"left width", formatted(format_text(buffer, "[%-4s]", "A:")), "[A:  ]"},
        {"left 14", formatted(format_text(buffer, "[%-14s]", "REPORT.TXT")), "[REPORT.TXT    ]"},
        {"width 10", formatted(format_text(buffer, "(%10ld)", std::int64_t{300})), "(       300)"},
        {"nothing cut", formatted(format_text(buffer, "[%-4s]", "ABCDEFG")), "[ABCDEFG]"},
        {"number wider", formatted(format_text(buffer, "[%10ld]", big * 100)), "[500000000000]"},
        {"backslash kept", formatted(format_text(buffer, "%s\\%s", "C:\\WORK\\", "A.TXT")),
         "C:\\WORK\\\\A.TXT"},
        {"tab and percent", formatted(format_text(buffer, "\t50%% %q")), "\t50%% %q"},
        {"two numbers",
         formatted(format_text(buffer, "%d files (%ld bytes)", 3, std::int64_t{600})),
         "3 files (600 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST_F(ConsoleTest, FormatTextThatDoesNotFitLeavesTheBufferEmpty) {
    char small[8];
    EXPECT_EQ(format_text(small, "%s", "1234567"), 0);  // 7 and the terminator fit
    EXPECT_EQ(std::string(small), "1234567");
    EXPECT_NE(format_text(small, "%s", "12345678"), 0);
    EXPECT_EQ(small[0], '\0');
    EXPECT_NE(format_text(small, "%12ld", std::int64_t{1}), 0);
    EXPECT_EQ(small[0], '\0');
    // A width far beyond any screen is held at a bound, never overflowed.
    char wide[8192];
    EXPECT_EQ(format_text(wide, "%99999999999999999999d", 1), 0);
    EXPECT_GT(std::string(wide).size(), 4000u);
}

TEST_F(ConsoleTest, ToUpperChangesOnlyLowerCaseLetters) {
    for (int code = 0; code < 256; ++code) {
        int want = code >= 'a' && code <= 'z' ? code - 32 : code;
        EXPECT_EQ(to_upper(code), want) << code;
    }
}

TEST_F(ConsoleTest, PrintedTextLandsAtTheCursorWithLineBreaksWrappingAndScrolling) {
    print_text("one\ntwo");
    EXPECT_EQ(fake::row(1), "one");
    EXPECT_EQ(fake::row(2), "two");
    place_cursor(5, 4);
    print_text("X");
    EXPECT_EQ(fake::row(4), "    X");
    place_cursor(0, 1);  // off the screen: nothing moves
    place_cursor(81, 1);
    place_cursor(1, 26);
    print_text("Y");
    EXPECT_EQ(fake::row(4), "    XY");

    // A line longer than 79 characters padded with "%-79s" goes on in the
    // next row, whole.
    clear_screen();
    std::string long_line(90, 'L');
    print_text("%-79s\n", long_line.c_str());
    EXPECT_EQ(fake::row(1), std::string(80, 'L'));
    EXPECT_EQ(fake::row(2), std::string(10, 'L'));
    EXPECT_EQ(fake::cursor_row(), 3);

    clear_screen();
    for (int i = 1; i <= 26; ++i) print_text("line %d\n", i);
    EXPECT_EQ(fake::row(1), "line 3");
    EXPECT_EQ(fake::row(24), "line 26");
    EXPECT_EQ(fake::row(25), "");
}

TEST_F(ConsoleTest, FlushKeysDropsWhatIsWaitingAndNothingElse) {
    flush_keys();  // nothing waiting: returns without reading
    EXPECT_EQ(fake::typed_key_count(), 0);
    fake::type_keys("x");
    flush_keys();
    EXPECT_EQ(fake::typed_key_count(), 1) << "a key not yet typed is not taken";
    fake::press_now("abc");
    fake::press_extended_now(72);
    flush_keys();
    EXPECT_EQ(fake::waiting_key_count(), 0);
    EXPECT_EQ(read_key(), 'x');
}

// The pause's own read may take an extended key's first code: its scan
// code, waiting after it, is dropped too, so nothing is left for the menu.
TEST_F(ConsoleTest, AnExtendedKeyAloneAtThePauseLeavesNothingWaiting) {
    fake::type_extended_key(59);
    pause_for_key();
    EXPECT_EQ(fake::waiting_key_count(), 0);
    EXPECT_EQ(fake::typed_key_count(), 0);
}

TEST_F(ConsoleTest, PauseForKeyShowsItsPromptAndEndsOnAnyKey) {
    struct Case {
        const char* name;
        bool extended;
    } cases[] = {{"plain key", false}, {"extended key", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_screen();
        if (c.extended)
            fake::type_extended_key(59);
        else
            fake::type_keys("z");
        fake::when_printed("Hit a key", [] { fake::press_now("q"); });  // typed ahead: read first
        pause_for_key();
        EXPECT_EQ(fake::row(4), " ----->Hit a key...");
        EXPECT_EQ(fake::waiting_key_count(), 0);
        EXPECT_EQ(fake::typed_key_count(), 1) << "the pause takes one key";
        flush_keys();
        read_key();  // the key typed for the next pause is left
    }
}
