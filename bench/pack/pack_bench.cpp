// The packing benchmark: 3,000 files (log-normal sizes from 1 KB to 1.2 MB
// around 40 KB, fixed seed) in 60 folders, packed with /S by a real dfill
// run in a pseudo-terminal onto the default A:, the diskette changer, driven
// through the menu: a, and between diskettes a key, f, a key, a. Prints the
// diskettes used, the lower bound (the sizes rounded up to 512 bytes, summed,
// over 1,457,664 and rounded up) and the number of failed copies (files not
// on exactly one diskette with their bytes).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hostdos/image_volume.h"
#include "file_io.h"
#include "pty_session.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::int64_t diskette_bytes = 1457664;

struct SourceFile {
    std::string name;  // an 8.3 name, unique over all folders
    fs::path path;
    std::int64_t size;
};

std::vector<SourceFile> make_files(const fs::path& root, int count, int folders) {
    std::mt19937_64 generator(20261222);
    std::lognormal_distribution<double> size_of(std::log(40.0 * 1024), 1.0);
    std::string block(1300 * 1024, '\0');
    for (char& c : block) c = static_cast<char>(generator());
    std::vector<SourceFile> files;
    for (int f = 0; f < folders; ++f) fs::create_directories(root / ("D" + std::to_string(f)));
    for (int i = 0; i < count; ++i) {
        double drawn = size_of(generator);
        std::int64_t size = static_cast<std::int64_t>(std::clamp(drawn, 1024.0, 1228800.0));
        char name[32];
        std::snprintf(name, sizeof name, "F%04d.DAT", i);
        fs::path path = root / ("D" + std::to_string(i % folders)) / name;
        std::ofstream out(path, std::ios::binary);
        out.write(block.data() + (i * 4099) % (block.size() - static_cast<std::size_t>(size)),
                  static_cast<std::streamsize>(size));
        files.push_back({name, path, size});
    }
    return files;
}

// What the program has shown so far: the files it selected, and whether
// its last free-space report came after its last selection (so no copy is
// under way), with that report's figure.
struct FillProgress {
    std::set<std::string> selected;
    std::size_t scanned = 0;
    std::int64_t last_free = -1;
    bool report_after_selection = false;
    bool menu_shown = false;
};

void scan_transcript(const std::string& out, std::size_t menu_from, FillProgress* p) {
    std::size_t at = p->scanned;
    while (true) {
        std::size_t sel = out.find(") selected ", at);
        if (sel == std::string::npos)
            break;
        // The selection line is placed at row 2: "ESC[2;1HNAME   (  size)
        // selected".
        std::size_t line = out.rfind("\x1b[2;1H", sel);
        if (line == std::string::npos) {
            at = sel + 1;
            continue;
        }
        std::string text = out.substr(line + 6, sel - line - 6);
        std::size_t end = text.find(' ');
        p->selected.insert(text.substr(0, end));
        at = sel + 1;
    }
    p->scanned = out.size() > 64 ? out.size() - 64 : 0;
    std::size_t rep = out.rfind(" reports ");
    std::size_t last_sel = out.rfind(") selected ");
    p->last_free = -1;
    p->report_after_selection = false;
    if (rep != std::string::npos && rep >= menu_from &&
        out.find(" bytes available", rep) != std::string::npos) {
        p->last_free = std::atoll(out.c_str() + rep + 9);
        p->report_after_selection = last_sel == std::string::npos || rep > last_sel;
    }
    p->menu_shown = out.find("q.  quit this program", menu_from) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    TempFolder folder("dfill_pack_bench");
    if (!folder.made()) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path root = folder.root();
    fs::path source = root / "source", data = root / "data";
    fs::create_directories(data);
    fs::create_directories(root / "home");
    std::vector<SourceFile> files = make_files(source, count, 60);
    std::int64_t rounded = 0;
    std::multiset<std::int64_t> unselected_sizes;
    std::map<std::string, std::int64_t> size_of;
    for (const SourceFile& f : files) {
        rounded += (f.size + 511) / 512 * 512;
        unselected_sizes.insert(f.size);
        size_of[f.name] = f.size;
    }
    std::int64_t lower_bound = (rounded + diskette_bytes - 1) / diskette_bytes;

    PtyOptions options;
    options.argv = {DFILL_BIN, "*.*", "a:", "/S"};
    options.cwd = source.string();
    options.env_set = {
        {"XDG_DATA_HOME", data.string()}, {"HOME", (root / "home").string()}, {"TERM", "xterm"}};
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        options.env_unset.push_back(std::string("DFILL_DRIVE_") + letter);
    options.env_unset.push_back("COMSPEC");
    PtySession session;
    Clock::time_point start = Clock::now();
    if (!session.start(options) || !session.wait_for_text("q.  quit this program", 120000)) {
        std::fprintf(stderr, "the menu did not appear:\n%s\n", session.screen().c_str());
        return 1;
    }

    FillProgress progress;
    int diskettes = 0;
    bool ended = false;
    while (!ended && diskettes < 1000) {
        ++diskettes;
        std::size_t from = session.transcript().size();
        if (!session.press_until("a", "Checking free space")) {
            std::fprintf(stderr, "the menu took no a:\n%s\n", session.screen().c_str());
            break;
        }
        // Until the fill loop has nothing left that fits, or it went back
        // to the menu (a full root directory reports 0 bytes), or the run ended.
        while (true) {
            session.settle(20, 200);
            if (session.wait_exit(0) >= 0) {
                ended = true;
                break;
            }
            scan_transcript(session.transcript(), from, &progress);
            for (const std::string& name : progress.selected) {
                auto it = size_of.find(name);
                if (it != size_of.end()) {
                    unselected_sizes.erase(unselected_sizes.find(it->second));
                    size_of.erase(it);
                }
            }
            if (progress.menu_shown)
                break;
            if (progress.report_after_selection && progress.last_free >= 0 &&
                (unselected_sizes.empty() || *unselected_sizes.begin() >= progress.last_free))
                break;
            if (Clock::now() - start > std::chrono::hours(2)) {
                std::fprintf(stderr, "gave up waiting:\n%s\n", session.screen().c_str());
                ended = true;
                break;
            }
        }
        if (ended)
            break;
        std::size_t mark = session.transcript().size();
        if (!progress.menu_shown) {
            session.send(" ");
            session.wait_for_output("q.  quit this program", mark, 60000);
        }
        mark = session.transcript().size();
        if (!session.press_until("f", "is now in drive") ||
            !session.wait_for_output("Hit a key", mark, 60000)) {
            std::fprintf(stderr, "the menu took no f:\n%s\n", session.screen().c_str());
            break;
        }
        mark = session.transcript().size();
        session.send(" ");
        session.wait_for_output("q.  quit this program", mark, 60000);
    }
    int status = session.wait_exit(60000);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // Every file on exactly one diskette, byte for byte.
    fs::path changer = data / "dfill" / "A";
    std::map<std::string, const SourceFile*> by_name;
    std::int64_t total = 0;
    for (const SourceFile& f : files) {
        by_name[f.name] = &f;
        total += f.size;
    }
    std::map<std::string, int> copies;
    int images = 0;
    int failed = 0;
    while (true) {
        char name[32];
        std::snprintf(name, sizeof name, "DISK%03d.IMG", images + 1);
        if (!fs::exists(changer / name))
            break;
        ++images;
        auto volume = make_image_volume((changer / name).string());
        std::vector<DosEntry> entries;
        volume->list_directory("\\", &entries);
        for (const DosEntry& e : entries) {
            if (e.attribute & 0x18)
                continue;
            ++copies[e.dos_name];
            HostFile copy;
            std::string message;
            auto it = by_name.find(e.dos_name);
            if (it == by_name.end() ||
                volume->open_for_reading("\\" + e.dos_name, &copy, &message) != 0 ||
                read_file(copy.path) != read_file(it->second->path.string()))
                ++failed;
        }
    }
    for (const SourceFile& f : files)
        if (copies[f.name] != 1)
            ++failed;

    std::printf(
        "files:            %d in 60 folders, %lld bytes (%lld rounded up "
        "to 512)\n",
        count, static_cast<long long>(total), static_cast<long long>(rounded));
    std::printf("diskettes used:   %d\n", images);
    std::printf("lower bound:      %lld\n", static_cast<long long>(lower_bound));
    std::printf("failed copies:    %d\n", failed);
    std::printf("whole run:        %.1f s, exit status %d\n", seconds, status);
    return images == lower_bound && failed == 0 && status == 0 ? 0 : 1;
}
