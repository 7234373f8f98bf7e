// Whole runs of the real program in a pseudo-terminal on the default A:, the
// diskette changer in the user's data folder: several diskettes, with f
// between them to put a blank one in. Afterwards every image must pass
// fsck.fat, every file must be on exactly one diskette with its bytes, and
// each diskette must hold what the largest-first rule puts there; with /Z
// every archive must pass unzip -t.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "diskette_checks.h"
#include "end_to_end_test.h"
#include "file_io.h"
#include "process_run.h"
#include "pty_session.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::int64_t diskette_clusters = 2847;
const std::int64_t cluster_bytes = 512;

struct SourceFile {
    std::string folder;  // below the start folder, "" for the start folder itself
    std::string name;    // an 8.3 name, so it is the same on the diskette
    std::size_t size;
    std::string bytes;
};

// Files of distinct sizes (so the largest-first order is the size order) in
// three folders; together a little over two and a half diskettes.
std::vector<SourceFile> source_files() {
    struct Row {
        const char* folder;
        const char* name;
        std::size_t size;
    } rows[] = {
        {"", "ATLAS.DAT", 700001},    {"", "BRIDGE.BIN", 610007},  {"PICS", "COAST.JPG", 520003},
        {"PICS", "DUNE.JPG", 450011}, {"PICS", "ELM.JPG", 380017}, {"DOCS", "FJORD.DOC", 300023},
        {"DOCS", "GLEN.TXT", 240029}, {"", "HARBOR.DAT", 190031},  {"PICS", "ISLE.JPG", 150037},
        {"DOCS", "JETTY.TXT", 90041}, {"", "KNOLL.DAT", 60043},    {"DOCS", "LAKE.TXT", 30047},
        {"", "MARSH.BIN", 12007},     {"PICS", "NOOK.JPG", 5003},  {"DOCS", "OASIS.TXT", 1009},
        {"", "PEAK.TXT", 211},
    };
    std::vector<SourceFile> files;
    unsigned seed = 1;
    for (const Row& row : rows)
        files.push_back({row.folder, row.name, row.size, random_bytes(row.size, seed++)});
    return files;
}

// The diskettes the largest-first rule fills: each time, the largest file
// not yet copied that is strictly smaller than the free space.
std::vector<std::set<std::string>> largest_first(const std::vector<SourceFile>& files) {
    std::vector<const SourceFile*> order;
    for (const SourceFile& f : files) order.push_back(&f);
    std::sort(order.begin(), order.end(),
              [](const SourceFile* a, const SourceFile* b) { return a->size > b->size; });
    std::set<std::string> left;
    for (const SourceFile& f : files) left.insert(f.name);
    std::vector<std::set<std::string>> diskettes;
    while (!left.empty()) {
        std::set<std::string> diskette;
        std::int64_t free_clusters = diskette_clusters;
        while (true) {
            const SourceFile* chosen = nullptr;
            for (const SourceFile* f : order)
                if (left.count(f->name) &&
                    static_cast<std::int64_t>(f->size) < free_clusters * cluster_bytes) {
                    chosen = f;
                    break;
                }
            if (!chosen)
                break;
            diskette.insert(chosen->name);
            left.erase(chosen->name);
            free_clusters -=
                (static_cast<std::int64_t>(chosen->size) + cluster_bytes - 1) / cluster_bytes;
        }
        diskettes.push_back(diskette);
    }
    return diskettes;
}

std::string disk_name(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "DISK%03d.IMG", number);
    return name;
}

// The base name of an 8.3 name: the archive a file goes into under /Z.
// The member a file is under /Z: its path below the start folder.
std::string member_of(const SourceFile& f) {
    return f.folder.empty() ? f.name : f.folder + "/" + f.name;
}

std::string base_of(const std::string& name) {
    return name.substr(0, name.find('.'));
}

class ChangerRun : public EndToEndTest {
   protected:
    ChangerRun() : EndToEndTest("dfill_changer", {"src/PICS", "src/DOCS", "data", "home"}) {}
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        files_ = source_files();
        for (const SourceFile& f : files_) {
            std::ofstream out(root_ / "src" / f.folder / f.name, std::ios::binary);
            out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
        }
    }
    fs::path changer() const { return root_ / "data" / "dfill" / "A"; }
    std::string image(int number) const { return (changer() / disk_name(number)).string(); }

    void start(bool archives) {
        PtyOptions o;
        o.argv = {DFILL_BIN, "*.*", "a:", "/S"};
        if (archives)
            o.argv.push_back("/Z");
        o.cwd = (root_ / "src").string();
        o.env_set = {{"XDG_DATA_HOME", (root_ / "data").string()},
                     {"HOME", (root_ / "home").string()},
                     {"TERM", "xterm"}};
        o.env_unset = user_dos_settings();
        session_ = std::make_unique<PtySession>();
        ASSERT_TRUE(session_->start(o));
    }

    // The free bytes of an image, from fsck.fat's used/total clusters.
    std::int64_t image_free_bytes(int number) {
        std::string output;
        run_checking_tool({"fsck.fat", "-n", image(number)}, &output);
        std::size_t end = output.rfind(" clusters");
        std::size_t slash = output.rfind('/', end);
        std::size_t start = output.rfind(' ', slash);
        if (end == std::string::npos || slash == std::string::npos || start == std::string::npos)
            return -1;
        std::int64_t used = std::atoll(output.substr(start + 1, slash - start - 1).c_str());
        std::int64_t total = std::atoll(output.substr(slash + 1, end - slash - 1).c_str());
        return (total - used) * cluster_bytes;
    }

    // The file names (or archive base names) on every image so far.
    std::set<std::string> stored_so_far(int diskettes, bool archives) {
        std::set<std::string> stored;
        for (int d = 1; d <= diskettes; ++d)
            for (const std::string& name : diskette_names(d)) {
                if (!archives) {
                    stored.insert(name);
                    continue;
                }
                for (const SourceFile& f : files_)
                    if (base_of(f.name) + ".ZIP" == name)
                        stored.insert(f.name);
            }
        return stored;
    }

    std::vector<std::string> diskette_names(int number) {
        std::string output;
        if (run_checking_tool({"mdir", "-b", "-i", image(number), "::"}, &output) != 0)
            return {};
        std::vector<std::string> names;
        for (const std::string& line : lines_of(output))
            names.push_back(line.substr(line.rfind('/') + 1));
        return names;
    }

    // The free space the program showed last ("A:   reports N bytes
    // available"), or -1 when it has shown none since `from` in its output.
    std::int64_t last_reported_free(std::size_t from) {
        const std::string& out = session_->transcript();
        std::size_t at = out.rfind(" reports ");
        if (at == std::string::npos || at < from)
            return -1;
        std::size_t end = out.find(" bytes available", at);
        if (end == std::string::npos)
            return -1;
        return std::atoll(out.c_str() + at + 9);
    }

    // Waits until the fill loop has nothing left that fits: the free space
    // it showed last is the image's own, and every file not yet stored is at
    // least that large. True as well when the program has ended.
    bool wait_until_diskette_full(int number, bool archives, std::size_t from) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (std::chrono::steady_clock::now() < deadline) {
            session_->settle(50, 300);
            if (session_->wait_exit(0) >= 0)
                return true;
            std::int64_t shown = last_reported_free(from);
            if (shown < 0 || shown != image_free_bytes(number))
                continue;
            std::set<std::string> stored = stored_so_far(number, archives);
            bool fits = false;
            for (const SourceFile& f : files_)
                if (!stored.count(f.name) && static_cast<std::int64_t>(f.size) < shown)
                    fits = true;
            if (!fits)
                return true;
        }
        return false;
    }

    // Presses a key at the menu until the program answers with `answer`.
    bool press_at_menu(const std::string& key, const std::string& answer) {
        if (session_->press_until(key, answer))
            return true;
        ADD_FAILURE() << "no answer to key " << key << ":\n" << session_->screen();
        return false;
    }

    // Drives the menu: a, then (while files are left) a key, f, a key, a...
    // Returns the number of diskettes used, or 0 when the program did not
    // answer as it should.
    int fill_all(bool archives) {
        const std::string menu_end = "q.  quit this program";
        if (!session_->wait_for_output(menu_end, 0, 20000)) {
            ADD_FAILURE() << "no menu:\n" << session_->screen();
            return 0;
        }
        for (int diskette = 1; diskette <= 10; ++diskette) {
            std::size_t from = session_->transcript().size();
            if (!press_at_menu("a", "Checking free space"))
                return 0;
            if (!wait_until_diskette_full(diskette, archives, from)) {
                ADD_FAILURE() << "diskette " << diskette << " not filled:\n" << session_->screen();
                return 0;
            }
            if (session_->wait_exit(200) >= 0) {
                EXPECT_EQ(session_->wait_exit(0), 0);
                return diskette;
            }
            from = session_->transcript().size();
            session_->send(" ");
            if (!session_->wait_for_output(menu_end, from, 20000))
                return 0;
            from = session_->transcript().size();
            if (!press_at_menu("f", disk_name(diskette + 1)) ||
                !session_->wait_for_output("Hit a key", from, 20000))
                return 0;
            from = session_->transcript().size();
            session_->send(" ");
            if (!session_->wait_for_output(menu_end, from, 20000))
                return 0;
        }
        ADD_FAILURE() << "more than 10 diskettes";
        return 0;
    }

    void expect_images_clean(int diskettes) {
        for (int d = 1; d <= diskettes; ++d) {
            SCOPED_TRACE(disk_name(d));
            std::string report;
            EXPECT_EQ(run_checking_tool({"fsck.fat", "-n", image(d)}, &report), 0) << report;
        }
        EXPECT_FALSE(fs::exists(image(diskettes + 1))) << "a diskette too many";
    }

    std::vector<SourceFile> files_;
};

TEST_F(ChangerRun, FillsDiskettesLargestFirstWithEveryFileOnExactlyOne) {
    start(false);
    int used = fill_all(false);
    std::vector<std::set<std::string>> expected = largest_first(files_);
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(used, static_cast<int>(expected.size()));
    expect_images_clean(used);

    std::map<std::string, int> copies;
    for (int d = 1; d <= used; ++d) {
        SCOPED_TRACE(disk_name(d));
        std::vector<std::string> names = diskette_names(d);
        std::set<std::string> on_diskette(names.begin(), names.end());
        if (d <= static_cast<int>(expected.size())) {
            EXPECT_EQ(on_diskette, expected[d - 1]);
        }
        for (const std::string& name : names) {
            ++copies[name];
            std::string bytes;
            ASSERT_EQ(run_checking_tool({"mtype", "-i", image(d), "::" + name}, &bytes), 0) << name;
            for (const SourceFile& f : files_) {
                if (f.name == name) {
                    EXPECT_TRUE(bytes == f.bytes) << name << " differs from its source";
                }
            }
        }
    }
    for (const SourceFile& f : files_) {
        EXPECT_EQ(copies[f.name], 1) << f.name;
    }
    EXPECT_EQ(copies.size(), files_.size());
}

TEST_F(ChangerRun, ArchivesOnEveryDiskettePassUnzipAndHoldEachFileOnce) {
    start(true);
    int used = fill_all(true);
    EXPECT_GE(used, 3);
    expect_images_clean(used);

    std::map<std::string, int> copies;
    fs::path out = root_ / "out";
    fs::create_directories(out);
    for (int d = 1; d <= used; ++d) {
        SCOPED_TRACE(disk_name(d));
        for (const std::string& archive : diskette_names(d)) {
            SCOPED_TRACE(archive);
            EXPECT_EQ(archive.substr(archive.size() - 4), ".ZIP");
            std::string host = (out / (std::to_string(d) + archive)).string();
            std::string ignored, test;
            ASSERT_EQ(run_checking_tool({"mcopy", "-i", image(d), "::" + archive, host}, &ignored),
                      0);
            EXPECT_EQ(run_checking_tool({"unzip", "-t", host}, &test), 0) << test;
            std::string listing;
            ASSERT_EQ(run_checking_tool({"unzip", "-Z1", host}, &listing), 0);
            for (const std::string& member : lines_of(listing)) {
                ++copies[member];
                std::string bytes;
                ASSERT_EQ(run_checking_tool({"unzip", "-p", host, member}, &bytes), 0);
                for (const SourceFile& f : files_) {
                    if (member_of(f) == member) {
                        EXPECT_TRUE(bytes == f.bytes) << member << " differs from its source";
                    }
                }
            }
        }
    }
    for (const SourceFile& f : files_) {
        EXPECT_EQ(copies[member_of(f)], 1) << member_of(f);
    }
    EXPECT_EQ(copies.size(), files_.size());
}

// /A needs no terminal: its keys from /dev/null and its output into a pipe,
// it fills the changer's diskettes one after another to the end, with lines
// for its output (no escape sequence), one for each diskette as it is done
// and the summary; no command holds a key. Plainly, the diskettes are the
// ones the largest-first rule fills; with /Z none is refused for room.
TEST_F(ChangerRun, AnUnattendedRunNeedsNoTerminal) {
    std::vector<std::set<std::string>> expected = largest_first(files_);
    for (bool archives : {false, true}) {
        SCOPED_TRACE(archives ? "with /Z" : "plain");
        fs::remove_all(changer());
        ProcessOptions options;
        options.cwd = (root_ / "src").string();
        options.env = {{"XDG_DATA_HOME", (root_ / "data").string()},
                       {"HOME", (root_ / "home").string()},
                       {"TERM", "xterm"}};
        options.unset = user_dos_settings();
        options.new_session = true;  // no controlling terminal at all
        options.timeout_ms = 120000;
        std::vector<std::string> argv = {DFILL_BIN, "*.*", "a:", "/S", "/A"};
        if (archives)
            argv.push_back("/Z");
        ProcessResult run = run_process(argv, options);
        EXPECT_EQ(run.status, 0) << run.output;
        const std::string& out = run.output;
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << "an escape sequence";
        EXPECT_EQ(out.find("Press any key"), std::string::npos);
        EXPECT_EQ(out.find("Hit a key"), std::string::npos);
        EXPECT_EQ(out.find("Insufficient disk space"), std::string::npos);
        std::vector<std::string> done;
        for (const std::string& line : lines_of(out))
            if (line.find(" done: ") != std::string::npos)
                done.push_back(line.substr(0, line.find(' ')));
        int used = static_cast<int>(changer_images(changer().string()).size());
        ASSERT_EQ(static_cast<int>(done.size()), used) << out;
        for (int d = 1; d <= used; ++d) EXPECT_EQ(done[d - 1], disk_name(d));
        EXPECT_NE(out.find("Copied: 16 files"), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.size() - 1), "\n");
        if (archives) {
            EXPECT_LE(used, static_cast<int>(expected.size()));
        } else {
            ASSERT_EQ(used, static_cast<int>(expected.size()));
            for (int d = 1; d <= used; ++d) {
                std::vector<std::string> names = diskette_names(d);
                EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected[d - 1]);
            }
        }
        expect_images_clean(used);
    }
}

}  // namespace
