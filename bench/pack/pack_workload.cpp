// The packing workload (see pack_workload.h): the generated files and the
// run through the menu, watched in the program's transcript.
#include "pack_workload.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "pty_session.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<PackFile> make_pack_files(const fs::path& root, int count, int folders) {
    std::mt19937_64 generator(20261222);
    std::lognormal_distribution<double> size_of(std::log(40.0 * 1024), 1.0);
    std::string block(1300 * 1024, '\0');
    for (char& c : block) c = static_cast<char>(generator());
    std::vector<PackFile> files;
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

namespace {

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

MenuRun run_through_menu(const std::string& dfill, const fs::path& source, const fs::path& data,
                         const fs::path& home, const std::vector<PackFile>& files) {
    MenuRun run;
    std::multiset<std::int64_t> unselected_sizes;
    std::map<std::string, std::int64_t> size_of;
    for (const PackFile& f : files) {
        unselected_sizes.insert(f.size);
        size_of[f.name] = f.size;
    }
    PtyOptions options;
    options.argv = {dfill, "*.*", "a:", "/S"};
    options.cwd = source.string();
    options.env_set = {
        {"XDG_DATA_HOME", data.string()}, {"HOME", home.string()}, {"TERM", "xterm"}};
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        options.env_unset.push_back(std::string("DFILL_DRIVE_") + letter);
    options.env_unset.push_back("COMSPEC");
    PtySession session;
    Clock::time_point start = Clock::now();
    if (!session.start(options) || !session.wait_for_text("q.  quit this program", 120000)) {
        std::fprintf(stderr, "the menu did not appear:\n%s\n", session.screen().c_str());
        return run;
    }
    run.menu_shown = true;
    run.scan_seconds = std::chrono::duration<double>(Clock::now() - start).count();

    FillProgress progress;
    int diskettes = 0;
    bool ended = false;
    while (!ended && diskettes < 1000) {
        ++diskettes;
        std::size_t from = session.transcript().size();
        if (!session.press_until("a", "Checking free space")) {
            if (session.wait_exit(2000) < 0)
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
            if (session.wait_exit(2000) < 0)
                std::fprintf(stderr, "the menu took no f:\n%s\n", session.screen().c_str());
            break;
        }
        mark = session.transcript().size();
        session.send(" ");
        session.wait_for_output("q.  quit this program", mark, 60000);
    }
    run.status = session.wait_exit(60000);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}
