// Expansion of typed paths and patterns over the DOS world's volumes.
#include "commands/file_set.h"

#include "commands/arguments.h"
#include "commands/messages.h"
#include "commands/session.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_paths.h"
#include "hostdos/names/wildcard.h"
#include "hostdos/world/dos_world.h"

std::string join_dos_path(const std::string& dir, const std::string& name) {
    if (name.empty())
        return dir.empty() ? "\\" : dir;
    return dos_path_join(dir.empty() ? "\\" : dir, name);
}

std::string drive_path_text(int drive, const std::string& dir, const std::string& name) {
    std::string text(1, static_cast<char>('A' + drive - 1));
    text += ':';
    return text + join_dos_path(dir, name);
}

bool holds_current_directory(const std::string& current, const std::string& folder) {
    return current == folder ||
           (current.size() > folder.size() && current.compare(0, folder.size(), folder) == 0 &&
            current[folder.size()] == '\\');
}

bool dos_name_matches(const std::string& pattern, const std::string& dos_name) {
    return wildcard_matches(pattern, dos_name);
}

bool names_whole_folder(const std::string& pattern) {
    if (pattern.empty())
        return true;
    for (char c : make_name_template(pattern)) {
        if (c != '?')
            return false;
    }
    return true;
}

std::string last_part_as_typed(const std::string& text) {
    std::size_t cut = text.find_last_of("\\:");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// exact: the entry was named alone, without wildcards.
static bool wanted(const DosEntry& entry, SetRule rule, bool exact) {
    if (entry.attribute & dos_attr_volume_label)
        return false;
    if ((entry.attribute & (dos_attr_hidden | dos_attr_system)) &&
        !(exact && rule == SetRule::NamedFiles))
        return false;
    if (entry.attribute & dos_attr_directory)
        return rule == SetRule::DirListing;
    return true;
}

int expand_file_set(Session& session, const std::string& text, SetRule rule, FileSet* set,
                    std::string* message) {
    ResolvedPath path;
    DosWorld& world = *session.world;
    std::string typed = text.empty() ? world.current_directory_text(world.current_drive()) : text;
    int rc = world.resolve(typed, &path);
    Volume* volume = rc == 0 ? world.volume(path.drive) : nullptr;
    if (rc == 0 && volume == nullptr)
        rc = dos_invalid_drive;
    if (rc != 0) {
        *message = rc == dos_invalid_drive ? msg::invalid_drive : dos_error_message(rc);
        return rc;
    }
    set->drive = path.drive;
    set->volume = volume;
    set->dir = path.dir;
    set->pattern = path.name;
    set->entries.clear();
    if (!path.name.empty() && !has_wildcard(path.name)) {
        DosEntry entry;
        if (volume->stat_entry(join_dos_path(path.dir, path.name), &entry) == 0 &&
            (entry.attribute & dos_attr_directory)) {
            set->dir = join_dos_path(path.dir, path.name);
            set->pattern.clear();
        }
    }
    if (set->pattern.empty())
        set->pattern = "*.*";
    else if (rule == SetRule::DirListing && set->pattern.find('.') == std::string::npos)
        set->pattern += ".*";
    if (!has_wildcard(set->pattern)) {
        // One name: looked up alone, without copying the folder's listing.
        DosEntry entry;
        if (volume->stat_entry(join_dos_path(set->dir, set->pattern), &entry) == 0 &&
            wanted(entry, rule, true))
            set->entries.push_back(std::move(entry));
        return 0;
    }
    std::vector<DosEntry> listing;
    rc = volume->list_directory(set->dir, &listing);
    if (rc != 0) {
        *message = dos_error_message(rc);
        return rc;
    }
    for (DosEntry& entry : listing) {
        if (wanted(entry, rule, false) && dos_name_matches(set->pattern, entry.dos_name))
            set->entries.push_back(std::move(entry));
    }
    return 0;
}

std::string apply_name_template(const std::string& templ, const std::string& name) {
    auto split = [](const std::string& text, std::string* base, std::string* ext) {
        std::size_t dot = text.find('.');
        *base = text.substr(0, dot);
        *ext = dot == std::string::npos ? "" : text.substr(dot + 1);
    };
    auto field = [](const std::string& t, const std::string& s) {
        std::string out;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '*') {
                if (i < s.size())
                    out += s.substr(i);
                break;
            }
            if (t[i] == '?') {
                if (i < s.size())
                    out += s[i];
            } else {
                out += t[i];
            }
        }
        return out;
    };
    std::string tb, te, sb, se;
    split(templ, &tb, &te);
    split(name, &sb, &se);
    std::string base = field(tb, sb);
    std::string ext = field(te, se);
    return ext.empty() ? base : base + "." + ext;
}
