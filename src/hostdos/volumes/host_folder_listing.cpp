// One host folder as DOS sees it: reading it, its DOS names, its lookups,
// its entries and their attributes.
#include "hostdos/volumes/host_folder_listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_names.h"
#include "hostdos/names/short_names.h"
#include "hostdos/records/image_names.h"
#include "hostdos/records/record_location.h"

#ifdef __APPLE__
#define st_mtim st_mtimespec
#define st_ctim st_ctimespec
#endif

// A folder is 0x10, hidden when its name starts with a dot; it is never
// read-only, since DOS gives a folder's read-only bit no meaning and a
// read-only host folder must still be walked. A file is 0x20, read-only
// when its owner may not write it, hidden when its name starts with a dot.
// Anything else (a FIFO, a socket, a device) is a system entry, never copied.
unsigned char host_attribute(std::string_view host_name, unsigned mode) {
    bool dotted = !host_name.empty() && host_name[0] == '.';
    if (S_ISDIR(mode))
        return dotted ? dos_attr_directory | dos_attr_hidden : dos_attr_directory;
    if (!S_ISREG(mode))
        return dos_attr_system;
    unsigned char attribute = dos_attr_archive;
    if (!(mode & S_IWUSR))
        attribute |= dos_attr_read_only;
    if (dotted)
        attribute |= dos_attr_hidden;
    return attribute;
}

namespace {

bool in_own_groups(gid_t group) {
    static const std::vector<gid_t> groups = [] {
        std::vector<gid_t> list(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
        int n = getgroups(static_cast<int>(list.size()), list.data());
        list.resize(static_cast<std::size_t>(std::max(n, 0)));
        list.push_back(getegid());
        return list;
    }();
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether the mode bits let this user read the file; the superuser reads
// every file.
bool mode_lets_read(const struct stat& info) {
    static const uid_t user = geteuid();
    if (user == 0)
        return true;
    if (info.st_uid == user)
        return (info.st_mode & S_IRUSR) != 0;
    if (in_own_groups(info.st_gid))
        return (info.st_mode & S_IRGRP) != 0;
    return (info.st_mode & S_IROTH) != 0;
}

// A regular file is unreadable when its mode bits say so and the system,
// asked (access lists may still grant it), agrees. name is relative to
// folder_fd, or a whole path with AT_FDCWD.
void keep_figures(const struct stat& info, FolderItem* item, int folder_fd, const char* name) {
    item->stated = true;
    item->mode = static_cast<std::uint32_t>(info.st_mode);
    item->size = info.st_size;
    item->mtime = info.st_mtim.tv_sec;
    item->unreadable = S_ISREG(info.st_mode) && !mode_lets_read(info) &&
                       faccessat(folder_fd, name, R_OK, AT_EACCESS) != 0;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string join_host(const std::string& dir, std::string_view name) {
    std::string path = dir == "/" ? std::string() : dir;
    path += '/';
    path += name;
    return path;
}

// Stats an item if that was left for later; false when it has gone.
bool state_item(FolderListing* listing, std::size_t i) {
    FolderItem& item = listing->items[i];
    if (!item.stated) {
        struct stat info;
        std::string path = join_host(listing->host_dir, item_name(*listing, i));
        if (stat(path.c_str(), &info) == 0)
            keep_figures(info, &item, AT_FDCWD, path.c_str());
        else
            item.stated = item.gone = true;
    }
    return !item.gone;
}

ShortName short_name_key(std::string_view name) {
    ShortName key{};
    name.copy(key.data(), std::min(name.size(), key.size()));
    return key;
}

std::string short_name_text(const ShortName& name) {
    std::size_t size = 0;
    while (size < name.size() && name[size] != '\0') ++size;
    return std::string(name.data(), size);
}

bool short_name_less(const ShortName& a, const ShortName& b) {
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

}  // namespace

int host_error_code(int error) {
    switch (error) {
        case ENOENT:
            return dos_path_not_found;
        case ENOTDIR:
            return dos_path_not_found;
        case EACCES:
        case EPERM:
            return dos_access_denied;
        case EROFS:
            return dos_write_protected;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return dos_insufficient_space;
        default:
            return dos_general_failure;
    }
}

bool listing_is_current(const FolderListing& listing, const struct stat& info) {
    return listing.device == info.st_dev && listing.inode == info.st_ino &&
           same_time(listing.mtime, info.st_mtim) && same_time(listing.ctime, info.st_ctim);
}

namespace {

// How much older than a reading a folder's times must be for a later change
// to be sure to show in them: a tick of the kernel's coarse clock, and a
// safe margin over clocks of network file systems; whole seconds where the
// file system keeps no fractions (FAT keeps even seconds).
constexpr std::int64_t fine_margin_ns = 1000000000;
constexpr std::int64_t coarse_margin_ns = 3000000000;

std::int64_t ns_of(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whether times mtime and ctime were older than `at` by more than they can
// blur.
bool older_than(const struct timespec& mtime, const struct timespec& ctime,
                const struct timespec& at) {
    bool whole_seconds = mtime.tv_nsec == 0 && ctime.tv_nsec == 0;
    std::int64_t limit = ns_of(at) - (whole_seconds ? coarse_margin_ns : fine_margin_ns);
    return ns_of(mtime) < limit && ns_of(ctime) < limit;
}

}  // namespace

bool listing_outlasts_commands(const FolderListing& listing) {
    return !listing.has_links && older_than(listing.mtime, listing.ctime, listing.read_at);
}

bool folder_left_alone(const struct stat& info) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return older_than(info.st_mtim, info.st_ctim, now);
}

void forget_figures(FolderListing* listing) {
    for (FolderItem& item : listing->items) {
        item.stated = false;
        item.gone = false;
        item.unreadable = false;
    }
    listing->listed_in_full = false;
    listing->entries.reset();
    listing->search_entries.reset();
    listing->search_entries_ahead.reset();
    listing->looked_ahead = false;
}

namespace {

void keep_folder_figures(const std::string& host_dir, const struct stat& info,
                         FolderListing* listing) {
    listing->device = info.st_dev;
    listing->inode = info.st_ino;
    listing->mtime = info.st_mtim;
    listing->ctime = info.st_ctim;
    listing->self_mtime = info.st_mtim.tv_sec;
    listing->host_dir = host_dir;
}

// The first eight bytes of a name as a number that orders as the bytes do
// (zeros after a shorter name, which sorts first, as it does as text).
std::uint64_t order_prefix(const char* name, std::size_t size) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = (key << 8) | (i < size ? static_cast<unsigned char>(name[i]) : 0u);
    return key;
}

// Puts the items in host name order, the directory order. Most names differ
// in their first eight bytes, so they are sorted by those as a number, and
// only names that share them are compared in full.
void sort_items(FolderListing* listing) {
    const char* names = listing->names.data();
    struct Key {
        std::uint64_t prefix;
        std::uint32_t item;
    };
    std::vector<Key> keys(listing->items.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const FolderItem& item = listing->items[i];
        keys[i] =
            Key{order_prefix(names + item.name_at, item.name_size), static_cast<std::uint32_t>(i)};
    }
    const std::vector<FolderItem>& items = listing->items;
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const FolderItem& x = items[a.item];
        const FolderItem& y = items[b.item];
        return std::string_view(names + x.name_at, x.name_size) <
               std::string_view(names + y.name_at, y.name_size);
    });
    std::vector<FolderItem> sorted;
    sorted.reserve(keys.size());
    for (const Key& key : keys) sorted.push_back(items[key.item]);
    listing->items = std::move(sorted);
}

// Reads the names of the open folder, and closes it.
void read_names(DIR* folder, off_t folder_size, bool with_figures, FolderListing* listing) {
    int folder_fd = dirfd(folder);
    // A folder's size on the host is a rough upper bound of its names' room;
    // what is left over is given back once the folder is read.
    std::size_t room = static_cast<std::size_t>(std::min<off_t>(folder_size, 1 << 20));
    listing->items.reserve(room / 16);
    listing->names.reserve(room);
    while (struct dirent* d = readdir(folder)) {
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // A destination folder's record of what was copied to it is none of
        // DOS's files: no search, listing or copy ever meets it.
        if (std::strcmp(name, folder_record_name) == 0)
            continue;
        std::size_t size = std::strlen(name);
        if (size > UINT16_MAX || listing->names.size() + size + 1 > UINT32_MAX)
            continue;  // no host name is this long, nor any folder this large
        FolderItem item;
        if (d->d_type != DT_UNKNOWN && d->d_type != DT_LNK) {
            item.type = static_cast<std::uint16_t>(DTTOIF(d->d_type));
        } else {
            listing->has_links = true;
            struct stat entry_info;
            if (fstatat(folder_fd, name, &entry_info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;  // gone since readdir
            if (S_ISLNK(entry_info.st_mode)) {
                // Links to files are followed; links to folders are not
                // (no loops, no duplicates), and neither they nor links
                // that lead nowhere are items: a search names them apart.
                bool reached = fstatat(folder_fd, name, &entry_info, 0) == 0;
                if (!reached || S_ISDIR(entry_info.st_mode)) {
                    listing->links.push_back(
                        {name, reached ? HostKind::FolderLink : HostKind::BrokenLink});
                    continue;
                }
            }
            item.type = static_cast<std::uint16_t>(entry_info.st_mode & S_IFMT);
            keep_figures(entry_info, &item, folder_fd, name);
        }
        item.name_at = static_cast<std::uint32_t>(listing->names.size());
        item.name_size = static_cast<std::uint16_t>(size);
        listing->names.insert(listing->names.end(), name, name + size + 1);
        listing->items.push_back(item);
    }
    if (with_figures) {
        // Relative to the open folder: no walk down the host path per item.
        for (FolderItem& item : listing->items) {
            if (item.stated)
                continue;
            struct stat entry_info;
            const char* name = listing->names.data() + item.name_at;
            if (fstatat(folder_fd, name, &entry_info, 0) == 0)
                keep_figures(entry_info, &item, folder_fd, name);
            else
                item.stated = item.gone = true;
        }
    }
    closedir(folder);
    listing->items.shrink_to_fit();
    listing->names.shrink_to_fit();
    sort_items(listing);
}

}  // namespace

int read_folder_listing(const std::string& host_dir, const struct stat& info, bool with_figures,
                        FolderListing* listing) {
    keep_folder_figures(host_dir, info, listing);
    clock_gettime(CLOCK_REALTIME, &listing->read_at);
    DIR* folder = opendir(host_dir.c_str());
    if (!folder)
        return host_error_code(errno);
    read_names(folder, info.st_size, with_figures, listing);
    return 0;
}

int read_whole_folder(const std::string& host_dir, FolderListing* listing) {
    int fd = open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOTDIR ? dos_path_not_found : host_error_code(errno);
    struct stat info;
    DIR* folder = nullptr;
    if (fstat(fd, &info) != 0 || !(folder = fdopendir(fd))) {
        int error = errno;
        close(fd);
        return host_error_code(error);
    }
    keep_folder_figures(host_dir, info, listing);
    clock_gettime(CLOCK_REALTIME, &listing->read_at);
    read_names(folder, info.st_size, true, listing);
    return 0;
}

std::vector<std::string> host_names_of(const FolderListing& listing) {
    std::vector<std::string> host_names;
    host_names.reserve(listing.items.size());
    for (std::size_t i = 0; i < listing.items.size(); ++i)
        host_names.emplace_back(item_name(listing, i));
    return host_names;
}

void mark_changer_parts(FolderListing* listing, const std::vector<std::string>& changer_folders) {
    bool marked = false;
    auto mark = [&](FolderItem& item) {
        item.host_kind = HostKind::ChangerPart;
        marked = true;
    };
    for (const std::string& folder : changer_folders) {
        if (folder == listing->host_dir) {
            for (std::size_t i = 0; i < listing->items.size(); ++i)
                if (!S_ISDIR(listing->items[i].type) &&
                    is_changer_file_name(std::string(item_name(*listing, i))))
                    mark(listing->items[i]);
            continue;
        }
        std::string::size_type slash = folder.rfind('/');
        if (slash == std::string::npos || folder.size() == slash + 1 ||
            folder.substr(0, slash == 0 ? 1 : slash) != listing->host_dir)
            continue;
        std::size_t i = find_host_name(*listing, std::string_view(folder).substr(slash + 1));
        if (i != no_item && S_ISDIR(listing->items[i].type))
            mark(listing->items[i]);
    }
    // Entries made before (by a read-ahead) lack the marks.
    if (marked) {
        listing->search_entries.reset();
        listing->search_entries_ahead.reset();
    }
}

void name_items(FolderListing* listing) {
    if (listing->named)
        return;
    const std::size_t n = listing->items.size();
    std::vector<std::string> dos_names =
        short_names_for_folder(listing->host_dir, host_names_of(*listing));
    listing->dos_names.resize(n);
    for (std::size_t i = 0; i < n; ++i) listing->dos_names[i] = short_name_key(dos_names[i]);
    listing->by_dos.resize(n);
    for (std::size_t i = 0; i < n; ++i) listing->by_dos[i] = static_cast<std::uint32_t>(i);
    const std::vector<ShortName>& names = listing->dos_names;
    std::sort(
        listing->by_dos.begin(), listing->by_dos.end(),
        [&](std::uint32_t a, std::uint32_t b) { return short_name_less(names[a], names[b]); });
    listing->named = true;
}

std::size_t count_upper_casing_to(const FolderListing& listing, const std::string& name,
                                  std::size_t* first) {
    std::size_t count = 0;
    *first = no_item;
    for (std::size_t i = 0; i < listing.items.size(); ++i) {
        if (!upper_cases_to(item_name(listing, i), name))
            continue;
        if (count++ == 0)
            *first = i;
    }
    return count;
}

std::size_t find_dos_name(FolderListing* listing, const std::string& name) {
    // A single lookup of a name with no tilde needs no table: such a name is
    // never an alias, so it names the one host name that upper-cases to it,
    // or nothing when no name or several do.
    if (!listing->named && name.find('~') == std::string::npos) {
        if (!is_valid_short_name(name))
            return no_item;
        std::size_t first;
        return count_upper_casing_to(*listing, name, &first) == 1 ? first : no_item;
    }
    if (name.empty() || name.size() > ShortName().size() || name.find('\0') != std::string::npos)
        return no_item;
    name_items(listing);
    const std::vector<ShortName>& dos_names = listing->dos_names;
    ShortName wanted = short_name_key(name);
    auto it = std::lower_bound(
        listing->by_dos.begin(), listing->by_dos.end(), wanted,
        [&](std::uint32_t i, const ShortName& key) { return short_name_less(dos_names[i], key); });
    return it != listing->by_dos.end() && dos_names[*it] == wanted ? *it : no_item;
}

std::size_t find_host_name(const FolderListing& listing, std::string_view host_name) {
    std::size_t low = 0, high = listing.items.size();
    while (low < high) {
        std::size_t middle = low + (high - low) / 2;
        if (item_name(listing, middle) < host_name)
            low = middle + 1;
        else
            high = middle;
    }
    return low < listing.items.size() && item_name(listing, low) == host_name ? low : no_item;
}

std::string dos_name_of(FolderListing* listing, std::size_t i) {
    // A genuine 8.3 name that no other name of the folder upper-cases to is
    // kept before any alias is made, so it needs no table.
    if (!listing->named) {
        std::string genuine = genuine_short_name(std::string(item_name(*listing, i)));
        std::size_t first;
        if (!genuine.empty() && count_upper_casing_to(*listing, genuine, &first) == 1)
            return genuine;
        name_items(listing);
    }
    return short_name_text(listing->dos_names[i]);
}

namespace {

unsigned char attribute_of(const FolderListing& listing, std::size_t i) {
    return host_attribute(item_name(listing, i), listing.items[i].mode);
}

std::int64_t size_of(const FolderItem& item) {
    return S_ISREG(item.mode) ? item.size : 0;
}

// The DOS name of a link left out of the items: its own when that is a
// genuine 8.3 name, else its alias, re-hashed while an item of the folder
// or another link has it.
std::string link_dos_name(FolderListing* listing, const std::string& host_name,
                          std::unordered_set<std::string>* taken) {
    std::string name = genuine_short_name(host_name);
    for (unsigned salt = 0;
         name.empty() || find_dos_name(listing, name) != no_item || taken->count(name) != 0; ++salt)
        name = short_name_alias(listing->host_dir, host_name, salt);
    taken->insert(name);
    return name;
}

SearchEntry dot_search_entry(const FolderListing& listing, const char* name) {
    SearchEntry dot;
    std::strcpy(dot.dos_name, name);
    dot.attribute = dos_attr_directory;
    dot.mtime = listing.self_mtime;
    return dot;
}

SharedSearchEntries make_search_entries(FolderListing* listing, bool with_dots) {
    prepare_full_listing(listing);
    auto entries = std::make_shared<std::vector<SearchEntry>>();
    entries->reserve(listing->items.size() + 2);
    if (with_dots) {
        entries->push_back(dot_search_entry(*listing, "."));
        entries->push_back(dot_search_entry(*listing, ".."));
    }
    for (std::size_t i = 0; i < listing->items.size(); ++i) {
        const FolderItem& item = listing->items[i];
        if (item.gone)
            continue;
        SearchEntry entry;
        std::memcpy(entry.dos_name, listing->dos_names[i].data(), sizeof(ShortName));
        entry.attribute = attribute_of(*listing, i);
        entry.unreadable = item.unreadable;
        entry.host_kind = item.host_kind;
        entry.size = size_of(item);
        entry.mtime = item.mtime;
        entries->push_back(entry);
    }
    std::unordered_set<std::string> link_names;
    for (const LinkLeftOut& link : listing->links) {
        SearchEntry entry;
        std::string name = link_dos_name(listing, link.host_name, &link_names);
        name.copy(entry.dos_name, sizeof entry.dos_name - 1);
        entry.attribute =
            link.host_name[0] == '.' ? dos_attr_system | dos_attr_hidden : dos_attr_system;
        entry.host_kind = link.kind;
        entry.mtime = listing->self_mtime;
        entries->push_back(entry);
    }
    return entries;
}

}  // namespace

bool entry_of(FolderListing* listing, std::size_t i, DosEntry* entry) {
    if (!state_item(listing, i))
        return false;
    const FolderItem& item = listing->items[i];
    entry->dos_name = dos_name_of(listing, i);
    entry->host_name = std::string(item_name(*listing, i));
    entry->attribute = attribute_of(*listing, i);
    entry->unreadable = item.unreadable;
    entry->size = size_of(item);
    entry->mtime = item.mtime;
    return true;
}

DosEntry entry_of_item(const std::string& host_dir, std::string_view host_name,
                       const struct stat& info) {
    FolderItem item;
    std::string path = join_host(host_dir, host_name);
    keep_figures(info, &item, AT_FDCWD, path.c_str());
    DosEntry entry;
    entry.host_name = std::string(host_name);
    entry.attribute = host_attribute(host_name, item.mode);
    entry.unreadable = item.unreadable;
    entry.size = size_of(item);
    entry.mtime = item.mtime;
    return entry;
}

void prepare_full_listing(FolderListing* listing) {
    if (listing->listed_in_full)
        return;
    for (std::size_t i = 0; i < listing->items.size(); ++i) state_item(listing, i);
    name_items(listing);
    listing->listed_in_full = true;
}

SharedDosEntries listing_entries(FolderListing* listing, bool with_dots) {
    if (listing->entries_have_dots == with_dots) {
        if (SharedDosEntries kept = listing->entries.lock())
            return kept;
    }
    prepare_full_listing(listing);
    auto entries = std::make_shared<std::vector<DosEntry>>();
    entries->reserve(listing->items.size() + 2);
    if (with_dots) {
        DosEntry dot;
        dot.attribute = dos_attr_directory;
        dot.mtime = listing->self_mtime;
        dot.dos_name = dot.host_name = ".";
        entries->push_back(dot);
        dot.dos_name = dot.host_name = "..";
        entries->push_back(dot);
    }
    for (std::size_t i = 0; i < listing->items.size(); ++i) {
        DosEntry entry;
        if (entry_of(listing, i, &entry))
            entries->push_back(std::move(entry));
    }
    listing->entries = entries;
    listing->entries_have_dots = with_dots;
    return entries;
}

SharedSearchEntries listing_search_entries(FolderListing* listing, bool with_dots) {
    if (listing->search_entries_have_dots == with_dots) {
        if (SharedSearchEntries kept = listing->search_entries.lock())
            return kept;
    }
    SharedSearchEntries entries;
    if (listing->search_entries_ahead && listing->search_entries_ahead_have_dots == with_dots)
        entries = std::move(listing->search_entries_ahead);
    else
        entries = make_search_entries(listing, with_dots);
    listing->search_entries_ahead.reset();
    listing->search_entries = entries;
    listing->search_entries_have_dots = with_dots;
    return entries;
}

void make_search_entries_ahead(FolderListing* listing, bool with_dots) {
    listing->search_entries_ahead = make_search_entries(listing, with_dots);
    listing->search_entries_ahead_have_dots = with_dots;
}
