// One host folder as DOS sees it: reading it, its DOS names, its lookups and
// its entries.
#include "hostdos/host_folder_listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "hostdos/dos_names.h"
#include "hostdos/host_folder_volume.h"
#include "hostdos/short_names.h"

#ifdef __APPLE__
#define st_mtim st_mtimespec
#define st_ctim st_ctimespec
#endif

namespace {

void keep_figures(const struct stat& info, FolderItem* item) {
    item->stated = true;
    item->mode = info.st_mode;
    item->size = info.st_size;
    item->mtime = info.st_mtim.tv_sec;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool upper_cases_to(const std::string& host_name, const std::string& name) {
    if (host_name.size() != name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (dos_upper(host_name[i]) != name[i])
            return false;
    return true;
}

std::string join_host(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Stats an item if that was left for later; false when it has gone.
bool state_item(const FolderListing& listing, FolderItem* item) {
    if (!item->stated) {
        struct stat info;
        if (stat(join_host(listing.host_dir, item->host_name).c_str(), &info) == 0)
            keep_figures(info, item);
        else
            item->stated = item->gone = true;
    }
    return !item->gone;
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

void keep_folder_figures(const std::string& host_dir, const struct stat& info,
                         FolderListing* listing) {
    listing->device = info.st_dev;
    listing->inode = info.st_ino;
    listing->mtime = info.st_mtim;
    listing->ctime = info.st_ctim;
    listing->self.attribute = 0x10;
    listing->self.mtime = info.st_mtim.tv_sec;
    listing->host_dir = host_dir;
}

// Reads the names of the open folder, and closes it.
void read_names(DIR* folder, off_t folder_size, bool with_figures, FolderListing* listing) {
    int folder_fd = dirfd(folder);
    // A folder's size on the host is a rough upper bound of its names' room.
    listing->items.reserve(static_cast<std::size_t>(std::min<off_t>(folder_size / 16, 1 << 16)));
    while (struct dirent* d = readdir(folder)) {
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        FolderItem item;
        if (d->d_type != DT_UNKNOWN && d->d_type != DT_LNK) {
            item.type = DTTOIF(d->d_type);
        } else {
            struct stat entry_info;
            if (fstatat(folder_fd, name, &entry_info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;  // gone since readdir
            if (S_ISLNK(entry_info.st_mode)) {
                // Links to files are followed; links to folders are not
                // reported (no loops, no duplicates), nor dangling links.
                if (fstatat(folder_fd, name, &entry_info, 0) != 0 || S_ISDIR(entry_info.st_mode))
                    continue;
            }
            item.type = entry_info.st_mode & S_IFMT;
            keep_figures(entry_info, &item);
        }
        item.host_name = name;
        listing->items.push_back(std::move(item));
    }
    if (with_figures) {
        // Relative to the open folder: no walk down the host path per item.
        for (FolderItem& item : listing->items) {
            if (item.stated)
                continue;
            struct stat entry_info;
            if (fstatat(folder_fd, item.host_name.c_str(), &entry_info, 0) == 0)
                keep_figures(entry_info, &item);
            else
                item.stated = item.gone = true;
        }
    }
    closedir(folder);
}

}  // namespace

int read_folder_listing(const std::string& host_dir, const struct stat& info, bool with_figures,
                        FolderListing* listing) {
    keep_folder_figures(host_dir, info, listing);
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
    read_names(folder, info.st_size, true, listing);
    return 0;
}

void name_items(FolderListing* listing) {
    if (listing->named)
        return;
    const std::size_t n = listing->items.size();
    std::vector<std::string> host_names;
    host_names.reserve(n);
    for (const FolderItem& item : listing->items) host_names.push_back(item.host_name);
    listing->dos_names = short_names_for_folder(host_names);
    listing->by_host.resize(n);
    for (std::size_t i = 0; i < n; ++i) listing->by_host[i] = static_cast<std::uint32_t>(i);
    listing->by_dos = listing->by_host;
    const std::vector<FolderItem>& items = listing->items;
    std::sort(listing->by_host.begin(), listing->by_host.end(),
              [&](std::uint32_t a, std::uint32_t b) { return items[a].host_name < items[b].host_name; });
    const std::vector<std::string>& dos_names = listing->dos_names;
    std::sort(listing->by_dos.begin(), listing->by_dos.end(),
              [&](std::uint32_t a, std::uint32_t b) { return dos_names[a] < dos_names[b]; });
    listing->named = true;
}

std::size_t count_upper_casing_to(const FolderListing& listing, const std::string& name,
                                  std::size_t* first) {
    std::size_t count = 0;
    *first = no_item;
    for (std::size_t i = 0; i < listing.items.size(); ++i) {
        if (!upper_cases_to(listing.items[i].host_name, name))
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
    name_items(listing);
    const std::vector<std::string>& dos_names = listing->dos_names;
    auto it = std::lower_bound(
        listing->by_dos.begin(), listing->by_dos.end(), name,
        [&](std::uint32_t i, const std::string& wanted) { return dos_names[i] < wanted; });
    return it != listing->by_dos.end() && dos_names[*it] == name ? *it : no_item;
}

std::size_t directory_position(const FolderListing& listing, const std::string& host_name) {
    const std::vector<FolderItem>& items = listing.items;
    auto it = std::lower_bound(
        listing.by_host.begin(), listing.by_host.end(), host_name,
        [&](std::uint32_t i, const std::string& wanted) { return items[i].host_name < wanted; });
    if (it == listing.by_host.end() || items[*it].host_name != host_name)
        return no_item;
    return static_cast<std::size_t>(it - listing.by_host.begin());
}

std::size_t find_host_name(const FolderListing& listing, const std::string& host_name) {
    if (listing.named) {
        std::size_t position = directory_position(listing, host_name);
        return position == no_item ? no_item : listing.by_host[position];
    }
    for (std::size_t i = 0; i < listing.items.size(); ++i)
        if (listing.items[i].host_name == host_name)
            return i;
    return no_item;
}

std::string dos_name_of(FolderListing* listing, std::size_t i) {
    // A genuine 8.3 name that no other name of the folder upper-cases to is
    // kept before any alias is made, so it needs no table.
    if (!listing->named) {
        std::string genuine = genuine_short_name(listing->items[i].host_name);
        std::size_t first;
        if (!genuine.empty() && count_upper_casing_to(*listing, genuine, &first) == 1)
            return genuine;
        name_items(listing);
    }
    return listing->dos_names[i];
}

bool entry_of(FolderListing* listing, std::size_t i, DosEntry* entry) {
    FolderItem& item = listing->items[i];
    if (!state_item(*listing, &item))
        return false;
    entry->dos_name = dos_name_of(listing, i);
    entry->host_name = item.host_name;
    entry->attribute = host_attribute(item.host_name, item.mode);
    entry->size = S_ISREG(item.mode) ? item.size : 0;
    entry->mtime = item.mtime;
    return true;
}

const SharedDosEntries& listing_entries(FolderListing* listing, bool with_dots) {
    if (listing->entries && listing->entries_have_dots == with_dots)
        return listing->entries;
    name_items(listing);
    auto entries = std::make_shared<std::vector<DosEntry>>();
    entries->reserve(listing->items.size() + 2);
    if (with_dots) {
        DosEntry dot = listing->self;
        dot.dos_name = dot.host_name = ".";
        entries->push_back(dot);
        dot.dos_name = dot.host_name = "..";
        entries->push_back(dot);
    }
    for (std::uint32_t i : listing->by_host) {
        DosEntry entry;
        if (entry_of(listing, i, &entry))
            entries->push_back(std::move(entry));
    }
    listing->entries = std::move(entries);
    listing->entries_have_dots = with_dots;
    return listing->entries;
}
