// The check after a run: the catalogue worked out from the sources, the
// diskettes read back with the independent tools, and the two compared as
// multisets of (name, member, bytes).
#include "catalogue_check.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "diskette_checks.h"
#include "file_io.h"
#include "hostdos/volumes/host_folder_volume.h"

namespace fs = std::filesystem;

namespace {

// The attribute rule of the scan: folders never, nor read-only, hidden or
// system entries alone, nor labels; every other file.
bool admitted(unsigned char attribute) {
    if (attribute & 0x10)
        return false;
    switch (attribute) {
        case 0x01:
        case 0x02:
        case 0x04:
        case 0x08:
        case 0x28:
            return false;
        default:
            return true;
    }
}

std::string base_of(const std::string& name) {
    return name.substr(0, name.find('.'));
}

struct CatalogueRules {
    bool subfolders;
    bool archives;
    bool trees;
    const std::set<std::string>& unreadable;
};

// member_dir: the folder below the start folder, "SUB/DEEP/" (empty at the
// start folder), as members and, under /T, the diskette name it.
void collect(Volume* volume, const fs::path& host, const std::string& dir,
             const std::string& member_dir, const CatalogueRules& rules,
             std::vector<LandedFile>* out) {
    const std::set<std::string>& unreadable = rules.unreadable;
    std::vector<DosEntry> entries;
    if (unreadable.count(host.string()) || volume->list_directory(dir, &entries) != 0)
        return;
    for (const DosEntry& e : entries) {
        fs::path path = host / e.host_name;
        if (e.attribute == 0x10 && e.dos_name[0] != '.') {
            if (rules.subfolders)
                collect(volume, path, dir == "\\" ? "\\" + e.dos_name : dir + "\\" + e.dos_name,
                        member_dir + e.dos_name + "/", rules, out);
            continue;
        }
        if (!admitted(e.attribute) || unreadable.count(path.string()))
            continue;
        LandedFile f;
        f.bytes = read_file(path.string());
        f.host_path = path.string();
        bool plain = !rules.archives || e.dos_name.find(".ZIP") != std::string::npos;
        f.name = (rules.trees ? member_dir : std::string()) +
                 (plain ? e.dos_name : base_of(e.dos_name) + ".ZIP");
        if (!plain)
            f.member = member_dir + e.dos_name;
        out->push_back(std::move(f));
    }
}

// What one image holds, each file (or archive member) with its bytes.
std::vector<LandedFile> read_image(const std::string& image, const fs::path& scratch,
                                   std::vector<std::string>* problems) {
    std::vector<LandedFile> held;
    for (const std::string& name : image_file_paths(image)) {
        std::string bytes;
        if (!image_file_bytes(image, name, &bytes)) {
            problems->push_back(image + ": cannot read " + name);
            continue;
        }
        bool archive = name.size() > 4 && name.compare(name.size() - 4, 4, ".ZIP") == 0;
        std::string members;
        fs::path copy = scratch / "archive.zip";
        if (archive && write_file(copy.string(), bytes) &&
            run_checking_tool({"unzip", "-Z1", copy.string()}, &members) == 0) {
            std::string test;
            if (run_checking_tool({"unzip", "-tq", copy.string()}, &test) != 0)
                problems->push_back(image + ": " + name + " fails unzip -t: " + test);
            for (const std::string& member : lines_of(members)) {
                LandedFile f{name, member, std::string(), std::string()};
                run_checking_tool({"unzip", "-p", copy.string(), member}, &f.bytes);
                held.push_back(std::move(f));
            }
            continue;
        }
        held.push_back(LandedFile{name, std::string(), bytes, std::string()});
    }
    return held;
}

}  // namespace

std::vector<LandedFile> catalogued_files(const fs::path& start, bool subfolders, bool archives,
                                         const std::set<std::string>& unreadable, bool trees) {
    std::vector<LandedFile> files;
    std::unique_ptr<Volume> volume = make_host_folder_volume(start.string());
    collect(volume.get(), fs::canonical(start), "\\", "",
            CatalogueRules{subfolders, archives, trees, unreadable}, &files);
    return files;
}

DisketteCheck check_diskettes(const fs::path& changer, const std::vector<LandedFile>& catalogued) {
    DisketteCheck check;
    // Catalogued files by (name, member), each still to be found.
    std::map<std::pair<std::string, std::string>, std::multimap<std::string, std::string>> wanted;
    for (const LandedFile& f : catalogued) wanted[{f.name, f.member}].emplace(f.bytes, f.host_path);
    fs::path scratch = changer.parent_path() / "check-scratch";
    fs::create_directories(scratch);
    for (const std::string& path : changer_images(changer.string())) {
        std::string disk = fs::path(path).filename().string();
        ++check.images;
        std::string report;
        if (!image_clean(path, &report)) {
            ++check.unclean_images;
            check.problems.push_back(disk + " is not clean: " + report);
        }
        for (LandedFile& f : read_image(path, scratch, &check.problems)) {
            std::string what =
                disk + ": " + f.name + (f.member.empty() ? std::string() : " " + f.member);
            auto slot = wanted.find({f.name, f.member});
            if (slot == wanted.end()) {
                ++check.strays;
                check.problems.push_back(what + " is no catalogued file");
                continue;
            }
            auto match = slot->second.find(f.bytes);
            if (match != slot->second.end()) {
                check.found.push_back(match->second);
                slot->second.erase(match);
                ++check.on_diskettes;
                continue;
            }
            bool seen = false;
            for (const LandedFile& c : catalogued)
                if (c.name == f.name && c.member == f.member && c.bytes == f.bytes)
                    seen = true;
            if (seen) {
                ++check.twice;
                check.problems.push_back(what + " is on a diskette twice");
            } else {
                ++check.strays;
                check.problems.push_back(what + " holds bytes of no catalogued file");
            }
        }
    }
    fs::remove_all(scratch);
    for (const auto& [key, left] : wanted)
        for (const auto& [bytes, host] : left) {
            ++check.missing;
            check.problems.push_back(host + " is on no diskette");
        }
    return check;
}
