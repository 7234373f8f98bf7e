// The list walker: keys in, screen lines and statuses out.
#include "walker/walker.h"

#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "state/program_state.h"
#include "system_test_support.h"

namespace {

class WalkerTest : public SystemTest {
   protected:
    // BIG (Copied), MID in the start folder, SUB\SMALL, TINY: largest first.
    void SetUp() override {
        SystemTest::SetUp();
        add("C:\\WORK\\", "BIG.DAT", 900);
        add("C:\\WORK\\", "MID.TXT", 300);
        add("C:\\WORK\\SUB", "SMALL.TXT", 200);
        add("C:\\WORK\\", "TINY.TXT", 1);
    }
    void add(const char* folder, const char* name, std::int64_t size) {
        char path[path_capacity];
        std::snprintf(path, sizeof path, "%s", folder);
        FindRecord record = make_record(name, size);
        ASSERT_EQ(add_file_entry(path, &record), 1);
    }
    void set_status(int index, int status) {
        set_entry_status(const_cast<CatalogEntry*>(file_entries()[index]), status);
    }
    std::string statuses() {
        std::string s;
        for (const CatalogEntry* e : file_entries()) s += static_cast<char>('0' + e->status);
        return s;
    }
    // Runs the walker; true when it returned, false when it ran out of keys.
    bool walk() {
        try {
            run_walker();
            return true;
        } catch (const fake::NoKeyLeft&) {
            return false;
        }
    }
};

const char* const walker_menu =
    "a.  Walk files that have been copied\n"
    "b.  Walk files not yet copied\n"
    "q.  Leave the walker\n";

std::string not_copied(const std::string& shown) {
    return shown +
           " ...not copied....\n\ta.  next file\n\tb.  forget about this file - skip it\n"
           "\tc.  exit the walker\n";
}

}  // namespace

TEST_F(WalkerTest, WalkOfUncopiedFilesTakesOneKeyPerEntry) {
    set_status(0, Copied);
    struct Case {
        const char* name;
        const char* keys;  // after "b" at the walker menu, and before the final "q"
        const char* statuses;
        int entries_shown;
    } cases[] = {
        {"next at every entry", "aaa", "1000", 3}, {"other keys go on too", "x1 ", "1000", 3},
        {"skip every entry", "bbb", "1222", 3},    {"upper case skips", "BAB", "1202", 3},
        {"skip one then leave", "bc", "1200", 2},  {"leave at the first", "c", "1000", 1},
        {"leave in upper case", "aC", "1000", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 1; i < 4; ++i) set_status(i, NotCopied);
        fake::reset_console();
        fake::type_keys(std::string("b") + c.keys + "q");
        ASSERT_TRUE(walk());
        EXPECT_EQ(statuses(), c.statuses);
        EXPECT_EQ(fake::typed_key_count(), 0);
        std::string expected = std::string(walker_menu) + not_copied("C:\\WORK\\MID.TXT  300");
        if (c.entries_shown > 1)
            expected += not_copied("C:\\WORK\\SUB\\SMALL.TXT  200");
        if (c.entries_shown > 2)
            expected += not_copied("C:\\WORK\\TINY.TXT  1");
        expected += walker_menu;
        EXPECT_EQ(fake::output(), expected);
    }
}

TEST_F(WalkerTest, ListOfCopiedFilesIsHeldUntilAKey) {
    set_status(0, Copied);
    set_status(2, Copied);
    set_status(3, Skipped);
    fake::type_keys("a!q");
    ASSERT_TRUE(walk());
    EXPECT_EQ(fake::output(), std::string(walker_menu) +
                                  "C:\\WORK\\BIG.DAT  900 ...copied....\n"
                                  "C:\\WORK\\SUB\\SMALL.TXT  200 ...copied....\n"
                                  "\n\n\n ----->Hit a key..." +
                                  walker_menu);
}

TEST_F(WalkerTest, EmptyWalksPrintNothing) {
    struct Case {
        const char* name;
        int status;  // given to every file
        const char* key;
    } cases[] = {{"nothing copied, list", NotCopied, "a"}, {"nothing left, walk", Copied, "b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 4; ++i) set_status(i, c.status);
        fake::reset_console();
        fake::type_keys(std::string(c.key) + "q");
        ASSERT_TRUE(walk());
        EXPECT_EQ(fake::output(), std::string(walker_menu) + walker_menu);
        EXPECT_EQ(fake::clear_count(), 2);
    }
}

TEST_F(WalkerTest, SkippedFilesAreShownByNeitherWalk) {
    set_status(0, Skipped);
    set_status(1, Skipped);
    set_status(2, Skipped);
    fake::type_keys("abaq");
    ASSERT_TRUE(walk());
    EXPECT_EQ(fake::output(), std::string(walker_menu) + walker_menu +
                                  not_copied("C:\\WORK\\TINY.TXT  1") + walker_menu);
}

TEST_F(WalkerTest, AnExtendedKeyMovesOnByOneEntryOrRedrawsTheMenu) {
    fake::type_extended_key(80);  // at the walker menu: shown again
    fake::type_keys("b");
    fake::type_extended_key(72);  // BIG: next
    fake::type_keys("b");         // MID: skipped; the scan code was dropped before
    fake::type_keys("c");
    fake::type_keys("q");
    ASSERT_TRUE(walk());
    EXPECT_EQ(statuses(), "0200");
    EXPECT_EQ(fake::clear_count(), 3);
    EXPECT_EQ(fake::waiting_key_count(), 0);
}

TEST_F(WalkerTest, KeysTypedAheadAreNotTakenAsAnswers) {
    fake::press_now("qqqq");  // typed before the walker started
    fake::when_printed("c.  exit the walker", [] { fake::press_now("c"); });
    fake::type_keys("bbcq");
    ASSERT_TRUE(walk());
    EXPECT_EQ(statuses(), "2000");
}

// The listing drops keys pressed while it is printed, line by line, so that
// its pause at the end waits for a key pressed after it.
TEST_F(WalkerTest, KeysPressedDuringTheListingAreDroppedBeforeItsPause) {
    set_status(0, Copied);
    set_status(1, Copied);
    fake::when_printed("BIG.DAT  900 ...copied....", [] { fake::press_now("x"); });
    fake::type_keys("y");
    list_copied_files();
    EXPECT_EQ(fake::typed_key_count(), 0) << "the pause took the key typed after the listing";
    EXPECT_EQ(fake::waiting_key_count(), 0);
}
