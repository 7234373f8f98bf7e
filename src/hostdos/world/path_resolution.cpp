// Path resolution in the DOS world: a typed path to its drive, folder and
// name against the drive's current directory; a host path to its DOS form
// on the drive that holds it; the true name of a path; and a DOS path on a
// host folder back to its host path.
#include <string>
#include <vector>

#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_names.h"
#include "hostdos/names/dos_paths.h"
#include "hostdos/names/wildcard.h"
#include "hostdos/world/dos_world.h"
#include "hostdos/world/dos_world_state.h"

int DosWorld::resolve(const std::string& text, ResolvedPath* out) {
    return resolve_path(text, true, out);
}

int DosWorld::resolve_for_search(const std::string& text, ResolvedPath* out) {
    return resolve_path(text, false, out);
}

int DosWorld::resolve_path(const std::string& text, bool check_last_folder, ResolvedPath* out) {
    std::string::size_type pos = 0;
    int drive = state_->current;
    if (text.size() >= 2 && text[1] == ':') {
        char letter = dos_upper(text[0]);
        if (letter < 'A' || letter > 'Z')
            return dos_invalid_drive;
        drive = letter - 'A' + 1;
        pos = 2;
    }
    Volume* volume = state_->volume(drive);
    if (!volume)
        return dos_invalid_drive;
    std::string rest = text.substr(pos);
    std::vector<std::string> parts;
    if (rest.empty() || rest[0] != '\\')
        parts = dos_path_parts(state_->cwd_of(drive));

    // Each folder part must name a folder; the last part is kept as given.
    auto folder_exists = [&](const std::vector<std::string>& p) {
        if (p.empty())
            return true;
        DosEntry entry;
        return volume->stat_entry(dos_path_from_parts(p), &entry) == 0 &&
               (entry.attribute & dos_attr_directory) != 0;
    };
    std::vector<std::string> pieces;
    std::string piece;
    for (std::string::size_type i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\') {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += rest[i];
        }
    }
    std::string last = piece;
    bool checked = true;
    for (const std::string& part : pieces) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.empty() || (!checked && !folder_exists(parts)))
                return dos_path_not_found;
            parts.pop_back();
            checked = true;
            continue;
        }
        if (has_wildcard(part))
            return dos_path_not_found;
        parts.push_back(template_name(make_name_template(part)));
        checked = false;
    }
    std::string name;
    if (last == "..") {
        if (parts.empty() || (!checked && !folder_exists(parts)))
            return dos_path_not_found;
        parts.pop_back();
        checked = true;
    } else if (last != ".") {
        name = dos_upper_text(last);
    }
    if (!checked && (check_last_folder || name.empty()) && !folder_exists(parts))
        return dos_path_not_found;
    out->drive = drive;
    out->dir = dos_path_from_parts(parts);
    out->name = name;
    return 0;
}

// The host folder drive whose root holds the host path, the longest root
// (the most particular drive) or the shortest (the most general), ties going
// to the first letter; 0 when none does. *dir is the path's DOS form there.
int DosWorld::drive_holding(const std::string& path, bool longest, std::string* dir) {
    int best = 0;
    std::size_t best_length = 0;
    for (int number = 1; number <= 26; ++number) {
        DriveKind kind = state_->drives[number - 1].setting.kind;
        if (kind != DriveKind::HostFolder && kind != DriveKind::Bundled)
            continue;
        Volume* volume = state_->volume(number);
        if (!volume)
            continue;
        std::size_t length = volume->host_description().size();
        bool better = !best || (longest ? length > best_length : length < best_length);
        std::string found;
        if (!better || !volume->dos_path_of_host(path, &found))
            continue;
        best = number;
        best_length = length;
        *dir = found;
    }
    return best;
}

bool DosWorld::dos_form_of_host_path(const std::string& host_path, std::string* dos_path) {
    std::string best_dir;
    int best = drive_holding(canonical_path(host_path), true, &best_dir);
    if (!best)
        return false;
    std::string text = drive_text(best) + best_dir;
    if (static_cast<int>(text.size()) > longest_dos_path)
        return false;
    *dos_path = text;
    return true;
}

int DosWorld::true_name(const std::string& text, std::string* true_name) {
    ResolvedPath where;
    int rc = resolve(text, &where);
    if (rc != 0)
        return rc;
    std::string dir = where.name.empty()
                          ? where.dir
                          : dos_path_join(where.dir, template_name(make_name_template(where.name)));
    Volume* volume = state_->volume(where.drive);
    std::string text_out = drive_text(where.drive) + dir;
    if (volume->kind() == VolumeKind::HostFolder) {
        std::string host = volume->host_path(dir);
        if (host.empty() && !where.name.empty()) {
            // A file: its folder's host path and its host name.
            std::string folder = volume->host_path(where.dir);
            DosEntry entry;
            if (!folder.empty() && volume->stat_entry(dir, &entry) == 0)
                host = folder == "/" ? "/" + entry.host_name : folder + "/" + entry.host_name;
        }
        if (host.empty())
            return dos_path_not_found;
        std::string general_dir;
        int general = drive_holding(canonical_path(host), false, &general_dir);
        if (general)
            text_out = drive_text(general) + general_dir;
    }
    if (static_cast<int>(text_out.size()) > longest_dos_path)
        return dos_path_not_found;
    *true_name = text_out;
    return 0;
}

bool DosWorld::host_path_of(const std::string& text, std::string* host_path) {
    ResolvedPath where;
    if (resolve(text, &where) != 0)
        return false;
    Volume* volume = state_->volume(where.drive);
    if (volume->kind() != VolumeKind::HostFolder)
        return false;
    std::string folder = volume->host_path(where.dir);
    if (folder.empty())
        return false;
    if (where.name.empty()) {
        *host_path = folder;
        return true;
    }
    if (has_wildcard(where.name))
        return false;
    DosEntry entry;
    std::string path = dos_path_join(where.dir, template_name(make_name_template(where.name)));
    if (volume->stat_entry(path, &entry) != 0)
        return false;
    *host_path = folder == "/" ? "/" + entry.host_name : folder + "/" + entry.host_name;
    return true;
}
