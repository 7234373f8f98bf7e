// The volume of a host folder.
#include "hostdos/host_folder_volume.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "hostdos/dos_names.h"
#include "hostdos/dos_paths.h"
#include "hostdos/file_contents.h"
#include "hostdos/short_names.h"
#include "hostdos/temporary_files.h"

#ifdef __APPLE__
#define st_mtim st_mtimespec
#define st_ctim st_ctimespec
#endif

unsigned char host_attribute(const std::string& host_name, unsigned mode) {
    unsigned char attribute;
    if (S_ISDIR(mode))
        attribute = 0x10;
    else if (S_ISREG(mode))
        attribute = 0x20;
    else
        return 0x04;
    if (!(mode & S_IWUSR))
        attribute |= 0x01;
    if (!host_name.empty() && host_name[0] == '.')
        attribute |= 0x02;
    return attribute;
}

namespace {

// One name read from a host folder. Its figures come from a stat made only
// when they are asked for, except for links and names of unknown type, which
// are stat'ed as they are read to decide whether they are reported at all.
struct FolderItem {
    std::string host_name;
    unsigned type = 0;  // the S_IFMT bits
    bool stated = false;
    bool gone = false;  // the stat failed: removed since it was read
    unsigned mode = 0;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
};

void keep_figures(const struct stat& info, FolderItem* item) {
    item->stated = true;
    item->mode = info.st_mode;
    item->size = info.st_size;
    item->mtime = info.st_mtim.tv_sec;
}

// One host folder as DOS sees it: its names as read (no dot entries), and,
// built only when something needs more than a single lookup, its DOS names,
// its order by host name and the indexes to find an entry by either name.
// A single lookup of a name with no tilde needs none of that: such a name is
// never an alias, so it names the one host name that upper-cases to it, or
// nothing when no name or several do.
struct FolderListing {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec mtime = {};
    struct timespec ctime = {};
    std::string host_dir;
    DosEntry self;  // the folder's own figures, for its dot entries
    std::vector<FolderItem> items;
    bool named = false;
    std::vector<std::string> dos_names;  // by item
    std::vector<std::size_t> order;      // items by host name
    std::unordered_map<std::string, std::size_t> by_dos_name;
    std::unordered_map<std::string, std::size_t> by_host_name;
};

constexpr std::size_t no_item = static_cast<std::size_t>(-1);

void name_items(FolderListing* listing) {
    if (listing->named)
        return;
    const std::size_t n = listing->items.size();
    std::vector<std::string> host_names;
    host_names.reserve(n);
    for (const FolderItem& item : listing->items) host_names.push_back(item.host_name);
    listing->dos_names = short_names_for_folder(host_names);
    listing->order.resize(n);
    for (std::size_t i = 0; i < n; ++i) listing->order[i] = i;
    std::sort(listing->order.begin(), listing->order.end(), [&](std::size_t a, std::size_t b) {
        return listing->items[a].host_name < listing->items[b].host_name;
    });
    listing->by_dos_name.reserve(n);
    listing->by_host_name.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        listing->by_dos_name.emplace(listing->dos_names[i], i);
        listing->by_host_name.emplace(listing->items[i].host_name, i);
    }
    listing->named = true;
}

bool upper_cases_to(const std::string& host_name, const std::string& name) {
    if (host_name.size() != name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (dos_upper(host_name[i]) != name[i])
            return false;
    return true;
}

// How many host names upper-case to name; *first is the first of them.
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

// The item whose DOS name is name, or no_item.
std::size_t find_dos_name(FolderListing* listing, const std::string& name) {
    if (!listing->named && name.find('~') == std::string::npos) {
        if (!is_valid_short_name(name))
            return no_item;
        std::size_t first;
        return count_upper_casing_to(*listing, name, &first) == 1 ? first : no_item;
    }
    name_items(listing);
    auto it = listing->by_dos_name.find(name);
    return it == listing->by_dos_name.end() ? no_item : it->second;
}

// The item of that host name, or no_item.
std::size_t find_host_name(const FolderListing& listing, const std::string& host_name) {
    if (listing.named) {
        auto it = listing.by_host_name.find(host_name);
        return it == listing.by_host_name.end() ? no_item : it->second;
    }
    for (std::size_t i = 0; i < listing.items.size(); ++i)
        if (listing.items[i].host_name == host_name)
            return i;
    return no_item;
}

// The DOS name of an item. A genuine 8.3 name that no other name of the
// folder upper-cases to is kept before any alias is made, so it needs no
// table.
std::string dos_name_of(FolderListing* listing, std::size_t i) {
    if (!listing->named) {
        std::string genuine = genuine_short_name(listing->items[i].host_name);
        std::size_t first;
        if (!genuine.empty() && count_upper_casing_to(*listing, genuine, &first) == 1)
            return genuine;
        name_items(listing);
    }
    return listing->dos_names[i];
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

// The entry of an item with its figures; false when it has gone.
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

// Where a DOS folder path was last found on the host.
struct FolderPlace {
    std::string host_dir;
    dev_t device = 0;
    ino_t inode = 0;
};

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int error_of_errno(int error) {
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

void set_message(std::string* message, int code) {
    if (message)
        *message = dos_error_message(code);
}

std::int64_t round_up(std::int64_t bytes, std::int64_t unit) {
    if (unit <= 0)
        return bytes;
    return (bytes + unit - 1) / unit * unit;
}

// Whether a new host name, added to a folder where no entry has the DOS name
// name yet, would get that DOS name. When it is name upper-cased, it keeps it
// unless other host names upper-case to it too (then none of them keeps it;
// with no tilde in name, the alias it gets instead cannot be name either).
bool takes_the_name(FolderListing* listing, const std::string& host_name,
                    const std::string& name) {
    if (genuine_short_name(host_name) == name) {
        std::size_t first;
        std::size_t others = count_upper_casing_to(*listing, name, &first);
        if (others == 0)
            return true;
        if (name.find('~') == std::string::npos)
            return false;
    }
    std::vector<std::string> names;
    names.reserve(listing->items.size() + 1);
    for (const FolderItem& item : listing->items) names.push_back(item.host_name);
    names.push_back(host_name);
    return short_names_for_folder(names).back() == name;
}

class HostFolderVolume : public Volume {
   public:
    HostFolderVolume(const std::string& root, const HostFolderOptions& options)
        : root_(root), options_(options) {}

    VolumeKind kind() const override { return VolumeKind::HostFolder; }
    std::string host_description() const override { return root_; }
    bool read_only() const override { return options_.read_only; }

    int list_directory(const std::string& dir, std::vector<DosEntry>* entries) override {
        entries->clear();
        std::string host_dir;
        int rc = host_folder_of(dir, &host_dir);
        if (rc != 0)
            return rc;
        FolderListing* listing = nullptr;
        rc = listing_of(host_dir, &listing);
        if (rc != 0)
            return rc;
        name_items(listing);
        bool root = dos_path_parts(dir).empty();
        entries->reserve(listing->items.size() + 2);
        if (!root) {
            DosEntry dot = listing->self;
            dot.dos_name = dot.host_name = ".";
            entries->push_back(dot);
            dot.dos_name = dot.host_name = "..";
            entries->push_back(dot);
        }
        for (std::size_t i : listing->order) {
            DosEntry entry;
            if (entry_of(listing, i, &entry))
                entries->push_back(std::move(entry));
        }
        return 0;
    }

    int stat_entry(const std::string& path, DosEntry* entry) override {
        std::vector<std::string> parts = dos_path_parts(path);
        if (parts.empty())
            return dos_file_not_found;
        std::string name = parts.back();
        parts.pop_back();
        std::string host_dir;
        int rc = host_folder_of_parts(parts, &host_dir);
        if (rc != 0)
            return rc;
        FolderListing* listing = nullptr;
        rc = listing_of(host_dir, &listing);
        if (rc != 0)
            return rc;
        std::size_t i = find_dos_name(listing, name);
        if (i == no_item || !entry_of(listing, i, entry))
            return dos_file_not_found;
        return 0;
    }

    int free_space(VolumeSpace* space, std::string* message) override {
        struct statvfs info;
        if (statvfs(root_.c_str(), &info) != 0) {
            int code = errno == ENOENT ? dos_not_ready : error_of_errno(errno);
            if (message)
                *message = std::string(dos_error_message(code)) + " reading drive " + root_;
            return code;
        }
        std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
        if (unit >= 512 && unit % 512 == 0) {
            space->bytes_per_sector = 512;
            space->sectors_per_cluster = static_cast<std::uint32_t>(unit / 512);
        } else {
            space->bytes_per_sector = static_cast<std::uint32_t>(unit);
            space->sectors_per_cluster = 1;
        }
        space->total_clusters = info.f_blocks;
        space->available_clusters = info.f_bavail;
        return 0;
    }

    int label(std::string* label, std::uint32_t* serial) override {
        label->clear();
        *serial = 0;
        return 0;
    }

    int open_for_reading(const std::string& path, HostFile* file, std::string* message) override {
        DosEntry entry;
        int rc = stat_entry(path, &entry);
        if (rc == 0 && (entry.attribute & 0x10))
            rc = dos_access_denied;
        if (rc != 0) {
            set_message(message, rc == dos_path_not_found ? dos_path_not_found : rc);
            return rc;
        }
        std::vector<std::string> parts = dos_path_parts(path);
        parts.pop_back();
        std::string host_dir;
        host_folder_of_parts(parts, &host_dir);
        file->path = join(host_dir, entry.host_name);
        file->temporary = false;
        return 0;
    }

    int store_file(const std::string& dir, const std::string& name, const std::string& host_name,
                   const std::string& source, std::int64_t mtime, std::string* message) override;
    int remove_file(const std::string& path, std::string* message) override;

    int check_file_system(bool, std::string* report) override {
        if (report)
            report->clear();
        return 0;
    }

    std::string host_path(const std::string& dir) override {
        std::string host_dir;
        return host_folder_of(dir, &host_dir) == 0 ? host_dir : std::string();
    }

    bool dos_path_of_host(const std::string& host_path, std::string* dos_path) override;

    void discard_cache() override {
        listings_.clear();
        places_.clear();
    }

   private:
    std::string join(const std::string& dir, const std::string& name) const {
        return dir == "/" ? "/" + name : dir + "/" + name;
    }
    int host_folder_of(const std::string& dir, std::string* host_dir) {
        return host_folder_of_parts(dos_path_parts(dir), host_dir);
    }
    int host_folder_of_parts(const std::vector<std::string>& parts, std::string* host_dir);
    int listing_of(const std::string& host_dir, FolderListing** listing);
    int read_listing(const std::string& host_dir, const struct stat& info, FolderListing* listing);
    int choose_target(FolderListing* listing, const std::string& name,
                      const std::string& host_name, std::string* target, std::int64_t* replaced);

    std::string root_;
    HostFolderOptions options_;
    std::unordered_map<std::string, FolderListing> listings_;
    std::unordered_map<std::string, FolderPlace> places_;  // DOS folder path -> host folder
};

int HostFolderVolume::host_folder_of_parts(const std::vector<std::string>& parts,
                                           std::string* host_dir) {
    // A folder found before is taken from the memo when the host folder is
    // still the same one (same device and inode), saving the walk down.
    std::string key = dos_path_from_parts(parts);
    auto known = places_.find(key);
    if (known != places_.end()) {
        struct stat info;
        if (stat(known->second.host_dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_dev == known->second.device && info.st_ino == known->second.inode) {
            *host_dir = known->second.host_dir;
            return 0;
        }
        places_.erase(known);
    }
    std::string current = root_;
    for (const std::string& part : parts) {
        FolderListing* listing = nullptr;
        int rc = listing_of(current, &listing);
        if (rc != 0)
            return rc == dos_file_not_found ? dos_path_not_found : rc;
        std::size_t i = find_dos_name(listing, part);
        if (i == no_item || !S_ISDIR(listing->items[i].type))
            return dos_path_not_found;
        current = join(current, listing->items[i].host_name);
    }
    struct stat info;
    if (!parts.empty() && stat(current.c_str(), &info) == 0) {
        if (places_.size() > 100000)
            places_.clear();
        places_[key] = FolderPlace{current, info.st_dev, info.st_ino};
    }
    *host_dir = current;
    return 0;
}

int HostFolderVolume::listing_of(const std::string& host_dir, FolderListing** listing) {
    struct stat info;
    if (stat(host_dir.c_str(), &info) != 0)
        return error_of_errno(errno);
    if (!S_ISDIR(info.st_mode))
        return dos_path_not_found;
    auto it = listings_.find(host_dir);
    if (it != listings_.end()) {
        FolderListing& kept = it->second;
        if (kept.device == info.st_dev && kept.inode == info.st_ino &&
            same_time(kept.mtime, info.st_mtim) && same_time(kept.ctime, info.st_ctim)) {
            *listing = &kept;
            return 0;
        }
    }
    FolderListing fresh;
    int rc = read_listing(host_dir, info, &fresh);
    if (rc != 0)
        return rc;
    FolderListing& stored = listings_[host_dir];
    stored = std::move(fresh);
    *listing = &stored;
    return 0;
}

int HostFolderVolume::read_listing(const std::string& host_dir, const struct stat& info,
                                   FolderListing* listing) {
    listing->device = info.st_dev;
    listing->inode = info.st_ino;
    listing->mtime = info.st_mtim;
    listing->ctime = info.st_ctim;
    listing->self.attribute = 0x10;
    listing->self.mtime = info.st_mtim.tv_sec;

    listing->host_dir = host_dir;

    DIR* folder = opendir(host_dir.c_str());
    if (!folder)
        return error_of_errno(errno);
    int folder_fd = dirfd(folder);
    // A folder's size on the host is a rough upper bound of its names' room.
    listing->items.reserve(static_cast<std::size_t>(std::min<off_t>(info.st_size / 16, 1 << 16)));
    while (struct dirent* d = readdir(folder)) {
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        FolderItem item;
        if (d->d_type != DT_UNKNOWN && d->d_type != DT_LNK) {
            item.type = DTTOIF(d->d_type);
        } else {
            struct stat info;
            if (fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;  // gone since readdir
            if (S_ISLNK(info.st_mode)) {
                // Links to files are followed; links to folders are not
                // reported (no loops, no duplicates), nor dangling links.
                if (fstatat(folder_fd, name, &info, 0) != 0 || S_ISDIR(info.st_mode))
                    continue;
            }
            item.type = info.st_mode & S_IFMT;
            keep_figures(info, &item);
        }
        item.host_name = name;
        listing->items.push_back(std::move(item));
    }
    closedir(folder);
    return 0;
}

bool HostFolderVolume::dos_path_of_host(const std::string& host_path, std::string* dos_path) {
    std::string rest;
    if (root_ == "/") {
        if (host_path.empty() || host_path[0] != '/')
            return false;
        rest = host_path.substr(1);
    } else {
        if (host_path.compare(0, root_.size(), root_) != 0)
            return false;
        if (host_path.size() > root_.size() && host_path[root_.size()] != '/')
            return false;
        rest = host_path.substr(root_.size());
    }
    std::string current = root_;
    std::string out;
    std::string::size_type pos = 0;
    while (pos <= rest.size()) {
        std::string::size_type slash = rest.find('/', pos);
        if (slash == std::string::npos)
            slash = rest.size();
        std::string part = rest.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return false;
        FolderListing* listing = nullptr;
        if (listing_of(current, &listing) != 0)
            return false;
        std::size_t i = find_host_name(*listing, part);
        if (i == no_item)
            return false;
        out += "\\" + dos_name_of(listing, i);
        current = join(current, part);
    }
    *dos_path = out.empty() ? "\\" : out;
    return true;
}

// Where a stored file goes: over the file that already has the DOS name, else
// under the source's host name when that name gets the same DOS name here,
// else under the DOS name itself.
int HostFolderVolume::choose_target(FolderListing* listing, const std::string& name,
                                    const std::string& host_name, std::string* target,
                                    std::int64_t* replaced) {
    *replaced = 0;
    std::size_t existing = find_dos_name(listing, name);
    if (existing != no_item) {
        DosEntry e;
        if (entry_of(listing, existing, &e)) {
            if (e.attribute & 0x14)
                return dos_access_denied;
            *replaced = e.size;
        }
        *target = listing->items[existing].host_name;
        return 0;
    }
    bool usable = !host_name.empty() && host_name != "." && host_name != ".." &&
                  host_name.find('/') == std::string::npos &&
                  find_host_name(*listing, host_name) == no_item;
    if (usable)
        usable = takes_the_name(listing, host_name, name);
    if (usable) {
        *target = host_name;
        return 0;
    }
    if (find_host_name(*listing, name) != no_item)
        return dos_access_denied;
    *target = name;
    return 0;
}

int HostFolderVolume::store_file(const std::string& dir, const std::string& name_text,
                                 const std::string& host_name, const std::string& source,
                                 std::int64_t mtime, std::string* message) {
    std::string name = dos_upper_text(name_text);
    if (options_.read_only) {
        set_message(message, dos_write_protected);
        return dos_write_protected;
    }
    if (!is_valid_short_name(name)) {
        if (message)
            *message = "File creation error";
        return dos_access_denied;
    }
    std::string host_dir;
    int rc = host_folder_of(dir, &host_dir);
    FolderListing* listing = nullptr;
    if (rc == 0)
        rc = listing_of(host_dir, &listing);
    if (rc != 0) {
        set_message(message, rc);
        return rc;
    }
    std::string target;
    std::int64_t replaced = 0;
    rc = choose_target(listing, name, host_name, &target, &replaced);
    if (rc != 0) {
        if (message)
            *message = "File creation error";
        return rc;
    }

    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat source_info;
    if (in < 0 || fstat(in, &source_info) != 0 || !S_ISREG(source_info.st_mode)) {
        if (in >= 0)
            close(in);
        set_message(message, dos_file_not_found);
        return dos_file_not_found;
    }
    VolumeSpace space;
    rc = free_space(&space, message);
    if (rc != 0) {
        close(in);
        return rc;
    }
    std::int64_t cluster = space.cluster_bytes();
    if (round_up(source_info.st_size, cluster) > space.free_bytes() + round_up(replaced, cluster)) {
        close(in);
        set_message(message, dos_insufficient_space);
        return dos_insufficient_space;
    }

    std::string temp = join(host_dir, ".dfill-XXXXXX");
    std::vector<char> temp_name(temp.begin(), temp.end());
    temp_name.push_back('\0');
    int out = mkstemp(temp_name.data());
    if (out < 0) {
        rc = error_of_errno(errno);
        close(in);
        if (message)
            *message = rc == dos_insufficient_space ? dos_error_message(rc) : "File creation error";
        return rc;
    }
    temp.assign(temp_name.data());
    register_temporary_path(temp);
    listings_.erase(host_dir);

    int error = copy_file_contents(in, out);
    close(in);
    mode_t mask = umask(0);
    umask(mask);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = mtime;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // No fsync: the rename makes the file appear whole or not at all to every
    // process; only a power loss could still lose it, as with cp.
    if (!error && (fchmod(out, 0666 & ~mask) != 0 || futimens(out, times) != 0))
        error = errno;
    if (close(out) != 0 && !error)
        error = errno;
    if (!error && rename(temp.c_str(), join(host_dir, target).c_str()) != 0)
        error = errno;
    if (error)
        unlink(temp.c_str());
    unregister_temporary_path(temp);
    if (error) {
        rc = error_of_errno(error);
        if (rc == dos_path_not_found || rc == dos_general_failure)
            rc = dos_access_denied;
        if (message)
            *message = rc == dos_insufficient_space || rc == dos_write_protected
                           ? dos_error_message(rc)
                           : "File creation error";
        return rc;
    }
    return 0;
}

int HostFolderVolume::remove_file(const std::string& path, std::string* message) {
    if (options_.read_only) {
        set_message(message, dos_write_protected);
        return dos_write_protected;
    }
    DosEntry entry;
    int rc = stat_entry(path, &entry);
    if (rc == 0 && (entry.attribute & 0x10))
        rc = dos_access_denied;
    if (rc != 0) {
        set_message(message, rc);
        return rc;
    }
    std::vector<std::string> parts = dos_path_parts(path);
    parts.pop_back();
    std::string host_dir;
    host_folder_of_parts(parts, &host_dir);
    listings_.erase(host_dir);
    if (unlink(join(host_dir, entry.host_name).c_str()) != 0) {
        rc = error_of_errno(errno);
        if (rc == dos_path_not_found)
            rc = dos_file_not_found;
        set_message(message, rc);
        return rc;
    }
    return 0;
}

}  // namespace

std::unique_ptr<Volume> make_host_folder_volume(const std::string& root,
                                                const HostFolderOptions& options) {
    std::string canonical = root;
    if (char* real = realpath(root.c_str(), nullptr)) {
        canonical = real;
        free(real);
    }
    while (canonical.size() > 1 && canonical.back() == '/') canonical.pop_back();
    return std::make_unique<HostFolderVolume>(canonical, options);
}
