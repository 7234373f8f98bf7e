// The directory search over the DOS world: find_first and find_next. A name
// without wildcards is a single lookup of that entry. Any other search lives
// in its caller's FindRecord: search_state holds the folder's id
// in a table of the folders searched, the index of the next entry, the
// attribute mask and the 11-character name template. The table keeps the
// listings of the folders searched last, in the compact form of search
// entries, shared with the volume that made them (a search copies nothing),
// so that a search goes through a folder listed once; a listing is asked for
// again when it was dropped or a command has run since (DOS, too, goes on at
// the same slot of the folder).
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_names.h"
#include "hostdos/names/dos_paths.h"
#include "hostdos/names/dos_time.h"
#include "hostdos/names/wildcard.h"
#include "hostdos/world/dos_world.h"
#include "platform/dos.h"
#include "platform/posix/dos_services.h"

// A search hands the volumes' attribute bytes on as they are.
static_assert(attr_read_only == dos_attr_read_only && attr_hidden == dos_attr_hidden &&
              attr_system == dos_attr_system && attr_volume_label == dos_attr_volume_label &&
              attr_directory == dos_attr_directory && attr_archive == dos_attr_archive);
// And their kinds of host entries.
static_assert(host_plain == static_cast<unsigned char>(HostKind::Plain) &&
              host_folder_link == static_cast<unsigned char>(HostKind::FolderLink) &&
              host_broken_link == static_cast<unsigned char>(HostKind::BrokenLink) &&
              host_changer_part == static_cast<unsigned char>(HostKind::ChangerPart));

namespace {

constexpr unsigned char search_magic = 0xD5;
constexpr std::size_t listings_kept = 64;

struct SearchedFolder {
    int drive = 0;
    std::string dir;
    std::uint64_t commands_run = 0;
    std::uint64_t last_use = 0;
    SharedSearchEntries entries;  // null when not kept
};

struct SearchTable {
    std::vector<SearchedFolder> folders;
    std::unordered_map<std::string, std::uint32_t> ids;  // drive letter + folder
    std::uint64_t uses = 0;
    std::vector<std::uint32_t> loaded;  // ids of the folders whose listing is kept
};

SearchTable& search_table() {
    static SearchTable table;
    return table;
}

void put_u32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t get_u32(const unsigned char* at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return value;
}

// Keeps at most listings_kept listings: the least recently used goes. The
// listings are the volume's own, so this bounds only what outlives them.
void drop_old_listings(SearchTable& table) {
    while (table.loaded.size() > listings_kept) {
        auto oldest = table.loaded.begin();
        for (auto it = table.loaded.begin(); it != table.loaded.end(); ++it)
            if (table.folders[*it].last_use < table.folders[*oldest].last_use)
                oldest = it;
        table.folders[*oldest].entries.reset();
        table.loaded.erase(oldest);
    }
}

int list_folder(int drive, const std::string& dir, SharedSearchEntries* entries) {
    Volume* volume = dos_world().volume(drive);
    if (!volume)
        return dos_invalid_drive;
    return volume->list_directory_for_search(dir, entries);
}

void keep_listing(SearchTable& table, std::uint32_t id, SharedSearchEntries entries) {
    SearchedFolder& folder = table.folders[id];
    if (!folder.entries)
        table.loaded.push_back(id);
    folder.entries = std::move(entries);
    folder.commands_run = dos_commands_run();
    folder.last_use = ++table.uses;
    drop_old_listings(table);
}

int load_folder(SearchTable& table, std::uint32_t id) {
    SharedSearchEntries entries;
    int rc = list_folder(table.folders[id].drive, table.folders[id].dir, &entries);
    if (rc != 0)
        return rc;
    keep_listing(table, id, std::move(entries));
    return 0;
}

// The id of a folder in the table, added when it is new.
std::uint32_t folder_id(SearchTable& table, int drive, const std::string& dir) {
    std::string key(1, static_cast<char>('A' + drive - 1));
    key += dir;
    auto it = table.ids.find(key);
    if (it != table.ids.end())
        return it->second;
    std::uint32_t id = static_cast<std::uint32_t>(table.folders.size());
    SearchedFolder folder;
    folder.drive = drive;
    folder.dir = dir;
    table.folders.push_back(std::move(folder));
    table.ids.emplace(std::move(key), id);
    return id;
}

bool attribute_admitted(unsigned char attribute, int mask) {
    if (attribute & attr_volume_label)
        return (mask & attr_volume_label) != 0;
    if (mask == attr_volume_label)
        return false;
    return (attribute & (attr_hidden | attr_system | attr_directory) & ~mask) == 0;
}

// The packed time of the last entry reported: the files of a folder often
// share their time, and the conversion to local time is not free.
struct PackedTime {
    bool made = false;
    std::int64_t mtime = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

void fill_record(const SearchEntry& entry, FindRecord* record) {
    static PackedTime last;
    if (!last.made || last.mtime != entry.mtime) {
        pack_dos_time(entry.mtime, &last.time, &last.date);
        last.mtime = entry.mtime;
        last.made = true;
    }
    record->attribute = entry.attribute;
    record->time = last.time;
    record->date = last.date;
    record->size = entry.size;
    record->unreadable = entry.unreadable ? 1 : 0;
    record->host_kind = static_cast<unsigned char>(entry.host_kind);
    static_assert(sizeof record->name == sizeof entry.dos_name,
                  "both hold an 8.3 name and its zero");
    std::memcpy(record->name, entry.dos_name, sizeof record->name);
}

// Looks for the next match from the record's index on.
int continue_search(SearchTable& table, FindRecord* record) {
    unsigned char* state = record->search_state;
    if (state[0] != search_magic)
        return dos_no_more_files;
    std::uint32_t id = get_u32(state + 1);
    std::uint32_t index = get_u32(state + 5);
    if (id >= table.folders.size() || index == 0xFFFFFFFFu)
        return dos_no_more_files;
    SearchedFolder* folder = &table.folders[id];
    if (!folder->entries || folder->commands_run != dos_commands_run()) {
        if (load_folder(table, id) != 0) {
            put_u32(state + 5, 0xFFFFFFFFu);
            return dos_no_more_files;
        }
    }
    folder->last_use = ++table.uses;
    NameTemplate name_template;
    std::memcpy(name_template.data(), state + 10, 11);
    int mask = state[9];
    const std::vector<SearchEntry>& entries = *folder->entries;
    for (std::size_t i = index; i < entries.size(); ++i) {
        const SearchEntry& entry = entries[i];
        if (attribute_admitted(entry.attribute, mask) &&
            template_matches(name_template, std::string(entry.dos_name))) {
            fill_record(entry, record);
            put_u32(state + 5, static_cast<std::uint32_t>(i + 1));
            return 0;
        }
    }
    put_u32(state + 5, 0xFFFFFFFFu);
    return dos_no_more_files;
}

// A name without wildcards names one entry at most (labels aside): when
// its template is a plain name, the search is a single lookup of it, which
// lists nothing in full and keeps no listing. Anything else (a label
// asked for, a name that no entry can have) goes through the listing.
bool found_by_one_lookup(const std::string& name, int mask, NameTemplate* name_template) {
    if (has_wildcard(name) || (mask & attr_volume_label))
        return false;
    *name_template = make_name_template(name);
    const NameTemplate& t = *name_template;
    return t[0] != ' ' && std::find(t.begin(), t.end(), '.') == t.end();
}

int look_up_one(const ResolvedPath& where, const NameTemplate& name_template, int mask,
                FindRecord* record) {
    Volume* volume = dos_world().volume(where.drive);
    if (!volume)
        return dos_invalid_drive;
    DosEntry entry;
    int rc = volume->stat_entry(dos_path_join(where.dir, template_name(name_template)), &entry);
    if (rc == dos_file_not_found)
        return dos_no_more_files;
    if (rc != 0)
        return rc == dos_invalid_drive || rc == dos_access_denied ? rc : dos_path_not_found;
    if (!attribute_admitted(entry.attribute, mask))
        return dos_no_more_files;
    fill_record(search_entry_of(entry), record);
    // Nothing follows it: find_next says so.
    record->search_state[0] = search_magic;
    put_u32(record->search_state + 5, 0xFFFFFFFFu);
    return 0;
}

}  // namespace

int find_first(const char* pattern, int attribute_mask, FindRecord* record) {
    std::memset(record->search_state, 0, sizeof record->search_state);
    ResolvedPath where;
    int rc = dos_world().resolve_for_search(pattern ? pattern : "", &where);
    if (rc != 0)
        return rc == dos_invalid_drive ? dos_invalid_drive : dos_path_not_found;
    if (where.name.empty())
        return dos_no_more_files;
    NameTemplate one_name;
    if (found_by_one_lookup(where.name, attribute_mask, &one_name))
        return look_up_one(where, one_name, attribute_mask, record);

    SearchTable& table = search_table();
    SharedSearchEntries entries;
    rc = list_folder(where.drive, where.dir, &entries);
    if (rc != 0)
        return rc == dos_invalid_drive || rc == dos_access_denied ? rc : dos_path_not_found;
    std::uint32_t id = folder_id(table, where.drive, where.dir);
    keep_listing(table, id, std::move(entries));

    unsigned char* state = record->search_state;
    state[0] = search_magic;
    put_u32(state + 1, id);
    put_u32(state + 5, 0);
    state[9] = static_cast<unsigned char>(attribute_mask);
    NameTemplate name_template = make_name_template(where.name);
    std::memcpy(state + 10, name_template.data(), 11);
    return continue_search(table, record);
}

int find_next(FindRecord* record) {
    return continue_search(search_table(), record);
}
