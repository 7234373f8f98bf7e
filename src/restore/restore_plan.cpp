// The paths below the target and the copies that can give each file (see
// restore_plan.h).
#include "restore/restore_plan.h"

#include <algorithm>
#include <map>

#include "hostdos/records/record_text.h"

namespace {

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        at = slash + 1;
    }
    return parts;
}

bool starts_with(const std::vector<std::string>& parts, const std::vector<std::string>& prefix) {
    return parts.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), parts.begin());
}

std::string joined(const std::vector<std::string>& parts, std::size_t from = 0) {
    std::string path;
    for (std::size_t i = from; i < parts.size(); ++i) path += (path.empty() ? "" : "/") + parts[i];
    return path;
}

// The folder that every start folder lies in (of the files that have a
// place in the tree).
std::vector<std::string> common_folder(const std::vector<Diskette>& diskettes) {
    std::vector<std::string> base;
    bool first = true;
    for (const Diskette& diskette : diskettes)
        for (const RecordedFile& file : diskette.record.files) {
            if (file.host_path.empty())
                continue;
            std::vector<std::string> start = split_path(file.start);
            if (first) {
                base = start;
                first = false;
            }
            std::size_t same = 0;
            while (same < base.size() && same < start.size() && base[same] == start[same]) ++same;
            base.resize(same);
        }
    return base;
}

// The file's path below the target, or why it has none.
std::vector<std::string> target_parts(const RecordedFile& file,
                                      const std::vector<std::string>& base, std::string* refused) {
    std::vector<std::string> start = split_path(file.start);
    std::vector<std::string> host = split_path(file.host_path);
    if (!starts_with(host, start)) {
        *refused = "recorded from outside the folder its run started in (" + file.start +
                   "); not restored";
        return host;
    }
    std::vector<std::string> parts(start.begin() + static_cast<long>(base.size()), start.end());
    parts.insert(parts.end(), host.begin() + static_cast<long>(start.size()), host.end());
    if (std::find(parts.begin(), parts.end(), "..") != parts.end())
        *refused =
            "its recorded path holds \"..\", which could lead out of the target; not "
            "restored";
    return parts;
}

// A file stored from another diskette, not from a host file: there is no
// place in the tree to put it, so it is named, with where it is.
RestoreItem without_host_path(const Diskette& diskette, const RecordedFile& file, int index) {
    RestoreItem item;
    item.path = file.name + (file.member.empty() ? "" : " member " + file.member);
    item.refused = "on " + diskette.shown +
                   ", copied there from another diskette, not from a host file: no host path is "
                   "recorded for it; not restored";
    item.copies.push_back({index, &file});
    return item;
}

// A file whose origin is not known: it comes back under its name on the
// diskette, below unrecorded/ and the diskette's image name, so that it
// never takes the place of a file of the tree.
RestoreItem unrecorded_item(const Diskette& diskette, const RecordedFile& file, int index) {
    RestoreItem item;
    item.path = unrecorded_folder(diskette) + "/" + file.name;
    item.parts = split_path(item.path);
    item.unplaced = true;
    if (std::find(item.parts.begin(), item.parts.end(), "..") != item.parts.end())
        item.refused =
            "its name on the diskette holds \"..\", which could lead out of the target; not "
            "restored";
    // A diskette read without its record is said of once, not file by file.
    if (!diskette.record_path.empty())
        item.note = "found on " + diskette.shown +
                    " without a line of its own in the record, so where it came from is not "
                    "known; restored by its name there";
    item.copies.push_back({index, &file});
    return item;
}

bool is_piece(const RecordedFile& file) {
    return file.piece.number != 0;
}

// Pieces of one version of a file: its whole's size and time, and how many
// pieces it was cut in, alike.
bool same_version(const RecordedFile& a, const RecordedFile& b) {
    return a.piece.whole_size == b.piece.whole_size && a.mtime == b.mtime &&
           a.piece.count == b.piece.count;
}

// The whole's digest as the first piece of the version of `piece` records
// it; empty when no copy of that first piece is at hand.
std::string version_digest(const std::vector<RecordedCopy>& all, const RecordedFile& piece) {
    for (const RecordedCopy& copy : all)
        if (is_piece(*copy.file) && copy.file->piece.number == 1 && same_version(*copy.file, piece))
            return copy.file->piece.whole_sha256;
    return std::string();
}

// Keeps the copies of the newest contents (by the latest time any copy
// records), in diskette order, and the pieces of one version of them;
// the others go among the older ones. A piece's contents are its whole's.
void choose_contents(RestoreItem* item) {
    std::vector<RecordedCopy> all = item->copies;
    const RecordedFile* newest = all.front().file;
    for (const RecordedCopy& copy : all)
        if (copy.file->mtime > newest->mtime)
            newest = copy.file;
    item->mtime = newest->mtime;
    item->size = is_piece(*newest) ? newest->piece.whole_size : newest->size;
    item->sha256 = is_piece(*newest) ? version_digest(all, *newest) : newest->sha256;
    // The version joined: the newest's, or for a whole copy the newest
    // version in pieces of the same contents.
    const RecordedFile* version = is_piece(*newest) ? newest : nullptr;
    for (const RecordedCopy& copy : all) {
        const RecordedFile& file = *copy.file;
        if (!is_piece(*newest) && is_piece(file) && file.piece.whole_size == item->size &&
            version_digest(all, file) == item->sha256 && (!version || file.mtime > version->mtime))
            version = &file;
    }
    item->copies.clear();
    for (const RecordedCopy& copy : all) {
        const RecordedFile& file = *copy.file;
        if (is_piece(file) && version && same_version(file, *version))
            item->pieces.push_back(copy);
        else if (!is_piece(file) && file.size == item->size && file.sha256 == item->sha256)
            item->copies.push_back(copy);
        else
            item->older.push_back(copy);
    }
    std::stable_sort(item->pieces.begin(), item->pieces.end(),
                     [](const RecordedCopy& a, const RecordedCopy& b) {
                         return a.file->piece.number < b.file->piece.number;
                     });
    item->piece_count = version ? version->piece.count : 0;
}

}  // namespace

RestorePlan plan_restore(const std::vector<Diskette>& diskettes) {
    std::vector<std::string> base = common_folder(diskettes);
    RestorePlan plan;
    plan.base = "/" + joined(base);
    std::map<std::string, std::size_t> at;  // item of a path
    for (std::size_t d = 0; d < diskettes.size(); ++d)
        for (const RecordedFile& file : diskettes[d].record.files) {
            if (file.origin_unknown) {
                plan.items.push_back(unrecorded_item(diskettes[d], file, static_cast<int>(d)));
                continue;
            }
            if (file.host_path.empty()) {
                plan.items.push_back(without_host_path(diskettes[d], file, static_cast<int>(d)));
                continue;
            }
            std::string refused;
            std::vector<std::string> parts = target_parts(file, base, &refused);
            std::string key = (refused.empty() ? "" : "/") + joined(parts);
            auto found = at.find(key);
            if (found == at.end()) {
                found = at.emplace(key, plan.items.size()).first;
                RestoreItem item;
                item.path = refused.empty() ? joined(parts) : file.host_path;
                item.parts = parts;
                item.refused = refused;
                plan.items.push_back(item);
            }
            plan.items[found->second].copies.push_back({static_cast<int>(d), &file});
        }
    for (RestoreItem& item : plan.items) choose_contents(&item);
    return plan;
}
