// Whole runs of the real program on the default changer, interrupted in
// the middle of a copy onto a slow diskette (every image write delayed by a
// preloaded shim): Ctrl-C at the terminal, SIGTERM to the program, the
// terminal closed. And two runs filling one changer at the same time.
// Afterwards every image must pass fsck.fat, every file on it must be its
// source byte for byte, and its record must say what it holds: no write
// split by a signal, none made after its command ended, none lost to the
// other run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "diskette_checks.h"
#include "end_to_end_test.h"
#include "file_io.h"
#include "process_run.h"
#include "pty_session.h"
#include "record_check.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

const char* const menu_end = "q.  quit this program";
// Each write to an image takes this long: a copy is a data write, the
// write of both allocation tables, the write of the directory entry.
const int slow_write_ms = 150;

// One run's source files: 8.3 names, so the same on the diskette.
struct Sources {
    fs::path folder;
    std::map<std::string, std::string> files;  // name -> bytes
};

Sources make_sources(const fs::path& folder, const std::string& prefix, int count,
                     std::size_t smallest, std::size_t step, unsigned seed) {
    Sources sources{folder, {}};
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%s%04d.DAT", prefix.c_str(), i);
        std::string bytes = random_bytes(smallest + step * static_cast<std::size_t>(i), seed + i);
        std::ofstream(folder / name, std::ios::binary) << bytes;
        sources.files[name] = bytes;
    }
    return sources;
}

PtyOptions run_options(const fs::path& root, const Sources& sources, int slow_ms) {
    PtyOptions o;
    // Slowed down, the run takes its commands from a Z: that the shim
    // reaches.
    o.argv = {slow_ms > 0 ? DFILL_PRELOADABLE_BIN : DFILL_BIN, "*.*", "a:"};
    o.cwd = sources.folder.string();
    o.env_set = {{"XDG_DATA_HOME", (root / "data").string()},
                 {"HOME", (root / "home").string()},
                 {"TERM", "xterm"}};
    if (slow_ms > 0) {
        const char* asan = getenv("ASAN_OPTIONS");
        o.env_set.push_back({"LD_PRELOAD", SLOW_IMAGE_WRITES});
        o.env_set.push_back({"SLOW_IMAGE_WRITE_MS", std::to_string(slow_ms)});
        // A preloaded library comes before the sanitizers' runtime.
        o.env_set.push_back(
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"});
    }
    o.env_unset = user_dos_settings();
    return o;
}

// The files the run's XCOPY reported copied: each "1 File(s) copied" with
// the name of the file it followed.
std::set<std::string> reported_copied(const std::string& transcript, const std::string& prefix) {
    std::set<std::string> copied;
    std::regex name(prefix + "[0-9]{4}\\.DAT");
    std::size_t from = 0;
    while (true) {
        std::size_t at = transcript.find("1 File(s) copied", from);
        if (at == std::string::npos)
            break;
        std::string before = transcript.substr(from, at - from);
        std::string last;
        for (std::sregex_iterator it(before.begin(), before.end(), name), end; it != end; ++it)
            last = it->str();
        if (!last.empty())
            copied.insert(last);
        from = at + 1;
    }
    return copied;
}

class DisketteSafety : public EndToEndTest {
   protected:
    DisketteSafety() : EndToEndTest("dfill_safety", {"data", "home"}) {}

    fs::path changer() const { return root_ / "data" / "dfill" / "A"; }

    // Every image clean and its record true; every file on one is a source
    // file, byte for byte, on no more than one image; nothing half made left
    // in the folder.
    // Returns the names found.
    std::set<std::string> check_images(const std::vector<const Sources*>& runs) {
        std::set<std::string> found;
        std::vector<std::string> images = changer_images(changer().string());
        EXPECT_FALSE(images.empty());
        for (const std::string& image : images) {
            SCOPED_TRACE(image);
            std::string report;
            EXPECT_TRUE(image_clean(image, &report)) << report;
            // Its record says what it holds: no signal parts the two.
            RecordCheck record = check_record(image, image.substr(0, image.size() - 3) + "TXT");
            EXPECT_TRUE(record.problems.empty()) << ::testing::PrintToString(record.problems);
            EXPECT_TRUE(record.unrecorded.empty()) << ::testing::PrintToString(record.unrecorded);
            for (const std::string& name : image_root_names(image)) {
                SCOPED_TRACE(name);
                EXPECT_TRUE(found.insert(name).second) << "on two diskettes";
                std::string bytes;
                EXPECT_TRUE(image_file_bytes(image, name, &bytes));
                const std::string* source = nullptr;
                for (const Sources* run : runs)
                    if (run->files.count(name))
                        source = &run->files.at(name);
                EXPECT_TRUE(source != nullptr) << "no such source";
                EXPECT_TRUE(source && bytes == *source) << "differs from its source";
            }
        }
        for (const auto& item : fs::directory_iterator(changer()))
            EXPECT_EQ(item.path().filename().string().rfind(".making-", 0), std::string::npos)
                << item.path();
        return found;
    }
};

// Ends a run that is still going: a key to stop the fill loop, then q at
// the menu, until it has ended.
void quit_run(PtySession* session) {
    for (int attempt = 0; attempt < 10 && session->wait_exit(0) < 0; ++attempt) {
        std::size_t from = session->transcript().size();
        session->send(" ");
        session->wait_for_output(menu_end, from, 3000);
        session->send("q");
        session->wait_exit(2000);
    }
}

enum class Interrupt { ctrl_c, terminate_program, close_terminal };

struct InterruptRow {
    const char* name;
    Interrupt how;
    int after_ms;  // after the copy began: in the data (0 to 150) or the metadata (150 to 450)
};

void PrintTo(const InterruptRow& row, std::ostream* out) {
    *out << row.name;
}

class InterruptedCopy : public DisketteSafety,
                        public ::testing::WithParamInterface<InterruptRow> {};

// Three files that fit one diskette; the largest is copied first and
// interrupted at the chosen moment of its writes.
TEST_P(InterruptedCopy, LeavesEveryImageCleanAndEveryFileOnItWhole) {
    const InterruptRow& row = GetParam();
    Sources sources = make_sources(root_ / "src", "F", 3, 300000, 100000, 1);
    PtySession session;
    ASSERT_TRUE(session.start(run_options(root_, sources, slow_write_ms)));
    ASSERT_TRUE(session.wait_for_output(menu_end, 0, 20000)) << session.screen();
    std::size_t from = session.transcript().size();
    ASSERT_TRUE(session.press_until("a", "Checking free space"));
    ASSERT_TRUE(session.wait_for_output("Reading source file(s)...", from, 20000))
        << session.screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(row.after_ms));
    int group = session.pid();
    switch (row.how) {
        case Interrupt::ctrl_c:
            session.send("\x03");
            // The fill stops after the command, and the menu comes back.
            session.settle(3 * slow_write_ms + 1500, 30000);
            quit_run(&session);
            break;
        case Interrupt::terminate_program:
            kill(session.pid(), SIGTERM);
            break;
        case Interrupt::close_terminal:
            session.hang_up();
            break;
    }
    EXPECT_GE(session.wait_exit(20000), 0) << "the program did not end";
    // A command held off by its metadata may outlive the program for a moment.
    EXPECT_TRUE(wait_for_process_group(group, 20000));
    std::set<std::string> found = check_images({&sources});
    if (row.how == Interrupt::ctrl_c) {
        // Ctrl-C ends the copy and the fill after it: the interrupted file
        // is on the diskette whole or still counted left, as every other.
        const std::string& out = session.transcript();
        std::size_t menu = out.rfind("There are yet ");
        ASSERT_NE(menu, std::string::npos);
        bool quit = out.find("You are now in") != std::string::npos;
        int left = quit ? std::atoi(out.c_str() + menu + 14) : 0;
        EXPECT_EQ(left, 3 - static_cast<int>(found.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedCopy,
    ::testing::Values(InterruptRow{"CtrlCInTheData", Interrupt::ctrl_c, 50},
                      InterruptRow{"CtrlCInTheTables", Interrupt::ctrl_c, 220},
                      InterruptRow{"CtrlCInTheEntry", Interrupt::ctrl_c, 380},
                      InterruptRow{"SigtermInTheData", Interrupt::terminate_program, 50},
                      InterruptRow{"SigtermInTheTables", Interrupt::terminate_program, 220},
                      InterruptRow{"SigtermInTheEntry", Interrupt::terminate_program, 380},
                      InterruptRow{"HangUpInTheData", Interrupt::close_terminal, 50},
                      InterruptRow{"HangUpInTheTables", Interrupt::close_terminal, 220},
                      InterruptRow{"HangUpInTheEntry", Interrupt::close_terminal, 380}),
    [](const ::testing::TestParamInfo<InterruptRow>& info) { return info.param.name; });

// What one run's fill has shown: the files it selected, and whether its
// last free-space report came after its last selection (no copy under way).
struct FillProgress {
    std::set<std::string> selected;
    std::int64_t last_free = -1;
    bool idle = false;
};

FillProgress progress_of(const std::string& out, std::size_t from, const std::string& prefix) {
    FillProgress p;
    std::regex line(prefix + "[0-9]{4}\\.DAT +\\( *[0-9]+\\) selected");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        p.selected.insert(it->str().substr(0, 9));
    std::size_t report = out.rfind(" reports ");
    std::size_t selection = out.rfind(") selected ");
    if (report != std::string::npos && report >= from &&
        out.find(" bytes available", report) != std::string::npos) {
        p.last_free = std::atoll(out.c_str() + report + 9);
        p.idle = selection == std::string::npos || report > selection;
    }
    return p;
}

// Drives one run through the menu to its end: a; when nothing left fits
// (or the fill went back to the menu), a key, f, a key, a; a failure held
// until a key gets one. False when the run does not end in time.
bool drive_to_the_end(PtySession* session, const Sources& sources, const std::string& prefix) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    if (!session->wait_for_output(menu_end, 0, 20000))
        return false;
    while (std::chrono::steady_clock::now() < deadline) {
        std::size_t from = session->transcript().size();
        if (!session->press_until("a", "Checking free space"))
            return session->wait_exit(3000) >= 0;
        std::size_t held_from = from;
        bool at_menu = false;
        while (std::chrono::steady_clock::now() < deadline) {
            session->settle(20, 200);
            if (session->wait_exit(0) >= 0)
                return true;
            const std::string& out = session->transcript();
            std::size_t held = out.find("Press any key", held_from);
            if (held != std::string::npos) {
                held_from = held + 1;
                session->send(" ");
                continue;
            }
            if (out.find(menu_end, from) != std::string::npos) {
                at_menu = true;
                break;
            }
            FillProgress p = progress_of(out, from, prefix);
            bool fits = false;
            for (const auto& [name, bytes] : sources.files)
                if (!p.selected.count(name) &&
                    static_cast<std::int64_t>(bytes.size()) < p.last_free)
                    fits = true;
            if (p.idle && p.last_free >= 0 && !fits)
                break;
        }
        if (!at_menu) {
            std::size_t mark = session->transcript().size();
            session->send(" ");
            session->wait_for_output(menu_end, mark, 20000);
        }
        if (session->wait_exit(0) >= 0)
            return true;
        std::size_t mark = session->transcript().size();
        if (!session->press_until("f", "is now in drive") ||
            !session->wait_for_output("Hit a key", mark, 20000))
            return session->wait_exit(3000) >= 0;
        mark = session->transcript().size();
        session->send(" ");
        session->wait_for_output(menu_end, mark, 20000);
    }
    return false;
}

TEST_F(DisketteSafety, TwoRunsFillingOneChangerLoseNothingOfEachOther) {
    Sources first = make_sources(root_ / "src1", "A", 45, 20000, 2500, 100);
    Sources second = make_sources(root_ / "src2", "B", 45, 21000, 2500, 200);
    PtySession one, two;
    ASSERT_TRUE(one.start(run_options(root_, first, 0)));
    ASSERT_TRUE(two.start(run_options(root_, second, 0)));
    bool one_ended = false, two_ended = false;
    std::thread driver([&] { one_ended = drive_to_the_end(&one, first, "A"); });
    two_ended = drive_to_the_end(&two, second, "B");
    driver.join();
    EXPECT_TRUE(one_ended) << one.screen();
    EXPECT_TRUE(two_ended) << two.screen();
    EXPECT_EQ(one.wait_exit(10000), 0);
    EXPECT_EQ(two.wait_exit(10000), 0);

    std::set<std::string> found = check_images({&first, &second});
    // Both runs ended by themselves, every file copied: every file of both
    // is on an image (and, by check_images, on one only).
    for (const auto& [run, sources] :
         {std::make_pair(&one, &first), std::make_pair(&two, &second)}) {
        EXPECT_EQ(run->transcript().find("You are now in"), std::string::npos)
            << "the run was quit with files left";
        EXPECT_GE(reported_copied(run->transcript(), sources == &first ? "A" : "B").size(), 40u)
            << "too few copies to tell";
        for (const auto& [name, bytes] : sources->files)
            EXPECT_TRUE(found.count(name)) << name << " lost";
    }
}

}  // namespace
