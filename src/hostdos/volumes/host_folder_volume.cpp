// The volume of a host folder.
#include "hostdos/volumes/host_folder_volume.h"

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

#include "hostdos/host/file_contents.h"
#include "hostdos/host/held_signals.h"
#include "hostdos/host/sha256.h"
#include "hostdos/host/source_changes.h"
#include "hostdos/host/temporary_files.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_names.h"
#include "hostdos/names/dos_paths.h"
#include "hostdos/names/short_names.h"
#include "hostdos/names/stable_hash.h"
#include "hostdos/records/record_changes.h"
#include "hostdos/volumes/folder_read_ahead.h"
#include "hostdos/volumes/folder_record.h"
#include "hostdos/volumes/host_folder_listing.h"
#include "hostdos/volumes/host_folder_probe.h"

namespace {

// Where a DOS folder path was last found on the host.
struct FolderPlace {
    std::string host_dir;
    dev_t device = 0;
    ino_t inode = 0;
};

void set_message(std::string* message, int code) {
    if (message)
        *message = dos_error_message(code);
}

// Whether a stored file may take the place of the entry that has its DOS
// name: never a folder's, nor a read-only, hidden or system file's, which
// DOS refuses to create over.
int refuse_replacing(const DosEntry& existing, std::string* message) {
    if (!(existing.attribute & (dos_attr_directory | dos_attr_protected)))
        return 0;
    if (message)
        *message = existing.attribute & dos_attr_directory ? "File creation error"
                                                           : dos_error_message(dos_access_denied);
    return dos_access_denied;
}

// Renames a host file or folder without ever replacing what has the new
// name: atomically where the host can, else by a link for a file, and
// where the file system has no links (a folder, vfat), after a look that
// nothing has the name.
int rename_without_replacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    struct stat info;
    if (lstat(from.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode)) {
        if (link(from.c_str(), to.c_str()) == 0)
            return unlink(from.c_str()) == 0 ? 0 : errno;
        if (errno != EPERM && errno != EOPNOTSUPP)
            return errno;
    }
    if (lstat(to.c_str(), &info) == 0)
        return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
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
bool takes_the_name(FolderListing* listing, const std::string& host_name, const std::string& name) {
    if (genuine_short_name(host_name) == name) {
        std::size_t first;
        std::size_t others = count_upper_casing_to(*listing, name, &first);
        if (others == 0)
            return true;
        if (name.find('~') == std::string::npos)
            return false;
    }
    std::vector<std::string> names = host_names_of(*listing);
    names.push_back(host_name);
    return short_names_for_folder(listing->host_dir, names).back() == name;
}

class HostFolderVolume : public Volume {
   public:
    HostFolderVolume(const std::string& root, const HostFolderOptions& options)
        : root_(root), options_(options) {}

    VolumeKind kind() const override { return VolumeKind::HostFolder; }
    std::string host_description() const override { return root_; }
    bool read_only() const override { return options_.read_only; }

    int list_directory(const std::string& dir, std::vector<DosEntry>* entries) override {
        SharedDosEntries shared;
        int rc = list_directory_shared(dir, &shared);
        if (rc == 0)
            *entries = *shared;
        else
            entries->clear();
        return rc;
    }

    int list_directory_shared(const std::string& dir, SharedDosEntries* entries) override {
        return list_in_full(dir, entries, listing_entries);
    }

    int list_directory_for_search(const std::string& dir, SharedSearchEntries* entries) override {
        return list_in_full(dir, entries, listing_search_entries);
    }

    int stat_entry(const std::string& path, DosEntry* entry) override {
        std::vector<std::string> parts = dos_path_parts(path);
        if (parts.empty())
            return dos_file_not_found;
        std::string name = parts.back();
        parts.pop_back();
        std::string host_dir;
        struct stat info;
        int rc = host_folder_of_parts(parts, &host_dir, &info);
        if (rc != 0)
            return rc;
        std::string host_name;
        struct stat item;
        switch (probe_unless_kept(host_dir, info, name, &host_name, &item)) {
            case ProbeResult::Found:
                *entry = entry_of_item(host_dir, host_name, item);
                entry->dos_name = name;
                return 0;
            case ProbeResult::Absent:
            case ProbeResult::Ambiguous:
                return dos_file_not_found;
            case ProbeResult::Undecided:
                break;
        }
        FolderListing* listing = nullptr;
        rc = listing_of(host_dir, &info, &listing);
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
            int code = errno == ENOENT ? dos_not_ready : host_error_code(errno);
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

    // A folder that is not there yet takes a cluster to be made, as on a
    // diskette; a host folder has no slots to run out of.
    int free_space_for(const std::string& dir, VolumeSpace* space, std::string* message) override {
        int rc = free_space(space, message);
        if (rc != 0 || dir.empty())
            return rc;
        std::vector<std::string> parts = dos_path_parts(dir);
        std::size_t there = 0;
        for (; there < parts.size(); ++there) {
            std::vector<std::string> upper(parts.begin(), parts.begin() + there + 1);
            std::string host_dir;
            struct stat info;
            if (host_folder_of_parts(upper, &host_dir, &info) != 0)
                break;
        }
        std::uint64_t missing = parts.size() - there;
        DosEntry in_the_way;
        bool makable =
            there == parts.size() || stat_entry(dos_path_from_parts(std::vector<std::string>(
                                                    parts.begin(), parts.begin() + there + 1)),
                                                &in_the_way) != 0;
        for (std::size_t i = there; i < parts.size() && makable; ++i)
            makable = is_valid_short_name(parts[i]);
        space->available_clusters = makable && space->available_clusters > missing
                                        ? space->available_clusters - missing
                                        : 0;
        return 0;
    }

    int label(std::string* label, std::uint32_t* serial) override {
        label->clear();
        *serial = 0;
        return 0;
    }

    // A host folder has no boot sector: its serial is made from its root,
    // so that it is the same from run to run; a destination's is its
    // record's, the same wherever it is mounted.
    int media_id(std::uint32_t* serial) override {
        *serial = options_.keeps_record ? folder_serial(root_) : fnv1a(root_);
        return 0;
    }

    int open_for_reading(const std::string& path, HostFile* file, std::string* message) override {
        DosEntry entry;
        int rc = stat_entry(path, &entry);
        if (rc == 0 && (entry.attribute & dos_attr_directory))
            rc = dos_access_denied;
        if (rc != 0) {
            set_message(message, rc == dos_path_not_found ? dos_path_not_found : rc);
            return rc;
        }
        std::vector<std::string> parts = dos_path_parts(path);
        parts.pop_back();
        std::string host_dir;
        host_folder_of(dos_path_from_parts(parts), &host_dir);
        file->path = join(host_dir, entry.host_name);
        file->temporary = false;
        return 0;
    }

    using Volume::store_file;
    int store_file(const std::string& dir, const std::string& name, const std::string& host_name,
                   const StoreSource& source, std::int64_t mtime, const StoreRecord& record,
                   std::string* message) override;
    int remove_file(const std::string& path, std::string* message) override;
    int rename_entry(const std::string& path, const std::string& new_name,
                     std::string* message) override;
    int make_directory(const std::string& path, std::string* message) override;
    int remove_directory(const std::string& path, std::string* message) override;
    // Only the read-only bit has a place on the host (the owner's write
    // permission): hidden comes from a name that starts with a dot, every
    // file is archived and none is a system file, so any other change is
    // refused.
    int set_attributes(const std::string& path, unsigned char attributes,
                       std::string* message) override;

    int check_file_system(bool, std::string* report) override {
        if (report)
            report->clear();
        return 0;
    }

    std::string host_path(const std::string& dir) override {
        // The root is named even when it cannot be read: the failure is
        // reported where the folder is used.
        std::string host_dir;
        int rc = host_folder_of(dir, &host_dir);
        return rc == 0 || dos_path_parts(dir).empty() ? host_dir : std::string();
    }

    bool dos_path_of_host(const std::string& host_path, std::string* dos_path) override;

    // After a command: every figure is taken again, and a folder's names are
    // read again unless its listing outlasts commands (listing_of checks).
    // Folders found by path are looked for again, from the listings, all but
    // the current directory, which stays where it is while its host folder
    // does (the same device and inode under the same host path).
    void discard_cache() override {
        ++forgotten_;
        auto current = places_.find(current_dir_);
        FolderPlace kept;
        bool keep = current != places_.end();
        if (keep)
            kept = current->second;
        places_.clear();
        if (keep)
            places_[current_dir_] = kept;
        read_ahead_.clear();
        probes_.clear();
    }

    void note_current_directory(const std::string& dir) override { current_dir_ = dir; }

   private:
    std::string join(const std::string& dir, const std::string& name) const {
        return dir == "/" ? "/" + name : dir + "/" + name;
    }
    int host_folder_of(const std::string& dir, std::string* host_dir) {
        struct stat info;
        return host_folder_of_parts(dos_path_parts(dir), host_dir, &info);
    }
    int host_folder_of_parts(const std::vector<std::string>& parts, std::string* host_dir,
                             struct stat* info);
    // Notes where a DOS folder path (not the root) is on the host.
    void remember_place(const std::string& dos_dir, const std::string& host_dir, dev_t device,
                        ino_t inode);
    // The listing of a host folder, kept or read now; known is its stat
    // when the caller has made one. in_full: it is to be listed in full, so
    // every item is stat'ed as it is read.
    int listing_of(const std::string& host_dir, const struct stat* known, FolderListing** listing,
                   bool in_full = false);
    int listing_of(const std::string& host_dir, FolderListing** listing) {
        return listing_of(host_dir, nullptr, listing);
    }
    int listing_in_full(const std::string& dir, FolderListing** listing, bool* with_dots);
    // The listing kept of a host folder whose stat is info, while it still
    // stands for it and its figures are of this time (since the last
    // command); null when the folder is to be read.
    FolderListing* kept_listing(const std::string& host_dir, const struct stat& info);
    // A lookup of an 8.3 name in a large folder with no listing kept: by its
    // case variants (host_folder_probe.h). Undecided when the folder is to
    // be read (or its listing used) instead.
    ProbeResult probe_unless_kept(const std::string& host_dir, const struct stat& info,
                                  const std::string& name, std::string* host_name,
                                  struct stat* item);
    // The folder listed in full, handed out in the form that make builds
    // from the listing (entries, or search entries); null on failure.
    template <typename Shared, typename Make>
    int list_in_full(const std::string& dir, Shared* entries, Make make) {
        entries->reset();
        FolderListing* listing = nullptr;
        bool with_dots = false;
        int rc = listing_in_full(dir, &listing, &with_dots);
        if (rc == 0)
            *entries = make(listing, with_dots);
        return rc;
    }
    void forget_listing(const std::string& host_dir);
    void look_ahead(FolderListing* listing);
    void ask_for_subfolders(const FolderListing& listing, std::size_t start);
    bool parent_listed_in_full(const std::string& host_dir) const;
    int choose_target(FolderListing* listing, const std::string& name, const std::string& host_name,
                      std::string* target, std::int64_t* replaced, std::string* message);
    int find_target(const std::string& host_dir, const std::string& name,
                    const std::string& host_name, std::string* target, std::int64_t* replaced,
                    std::string* message);
    // The host folder of the folder that holds path, and path's entry there.
    int entry_and_folder(const std::string& path, DosEntry* entry, std::string* host_dir);
    // Whether a new host name `name` in host_dir would be seen under that
    // very DOS name: no entry has it, no host name is it, and no other host
    // name upper-cases to it.
    bool name_is_free(const std::string& host_dir, const std::string& name);
    // Opens a change of the folder: for a destination, under its lock with
    // its record loaded; nothing for any other folder.
    int begin_change(FolderRecordChange* change, std::string* message) {
        return options_.keeps_record ? begin_folder_change(root_, change, message) : 0;
    }
    // begin_change with the record loaded as it is, for a change that
    // removes or renames a file it lists.
    int begin_change_of_listed(FolderRecordChange* change, std::string* message) {
        std::string ignored;
        int rc = begin_change(change, message ? message : &ignored);
        if (rc == 0 && !change->path.empty())
            rc = load_folder_record(change, message ? message : &ignored);
        return rc;
    }
    int store_into(const std::string& dir, const std::string& name, const std::string& host_name,
                   const StoreSource& source, std::int64_t mtime, const StoreRecord& record,
                   FolderRecordChange* change, std::string* message);

    std::string root_;
    HostFolderOptions options_;
    std::unordered_map<std::string, FolderListing> listings_;
    std::size_t kept_items_ = 0;                           // items of every listing kept
    std::unordered_map<std::string, FolderPlace> places_;  // DOS folder path -> host folder
    FolderReadAhead read_ahead_;
    // Lookups answered without a listing, with the figures their folder had.
    struct Probe {
        ProbeResult result = ProbeResult::Undecided;
        std::string host_name;
        struct stat item = {};
        struct stat folder = {};
    };
    std::unordered_map<std::string, Probe> probes_;
    std::uint64_t forgotten_ = 0;  // how many times discard_cache was called
    std::string current_dir_;      // the drive's current directory, as a DOS path
};

// Listings are kept until this many items are held, then all are dropped:
// an item costs about 80 bytes (its record, host name, DOS name and place in
// the DOS name order), so this is about 80 MB, a tree of a million files.
constexpr std::size_t items_kept = 1 << 20;

// Where a memo entry of places_ still holds: the host folder is the same one
// (same device and inode). Its stat is left in *info.
bool place_holds(const FolderPlace& place, struct stat* info) {
    return stat(place.host_dir.c_str(), info) == 0 && S_ISDIR(info->st_mode) &&
           info->st_dev == place.device && info->st_ino == place.inode;
}

int HostFolderVolume::host_folder_of_parts(const std::vector<std::string>& parts,
                                           std::string* host_dir, struct stat* info) {
    // A folder found before is taken from the memo while it holds, saving
    // the walk down; a new one is looked for from the nearest folder above
    // it that the memo holds, whose listing is checked as it is used. The
    // folder's stat is handed back, so that its listing needs no other.
    std::string key = dos_path_from_parts(parts);
    std::string current = root_;
    std::size_t walked = 0;
    if (!parts.empty()) {
        auto known = places_.find(key);
        if (known != places_.end()) {
            if (place_holds(known->second, info)) {
                *host_dir = known->second.host_dir;
                return 0;
            }
            places_.erase(known);
        }
        for (std::size_t above = parts.size() - 1; above > 0; --above) {
            std::vector<std::string> upper(parts.begin(), parts.begin() + above);
            auto found = places_.find(dos_path_from_parts(upper));
            if (found == places_.end())
                continue;
            if (place_holds(found->second, info)) {
                current = found->second.host_dir;
                walked = above;
            }
            break;
        }
    }
    // The stat of the folder the walk is in, when it has one.
    bool here_known = walked > 0;
    for (std::size_t p = walked; p < parts.size(); ++p) {
        if (!here_known && stat(current.c_str(), info) != 0)
            return host_error_code(errno);
        here_known = false;
        std::string host_name;
        struct stat item;
        switch (probe_unless_kept(current, *info, parts[p], &host_name, &item)) {
            case ProbeResult::Found:
                if (!S_ISDIR(item.st_mode))
                    return dos_path_not_found;
                current = join(current, host_name);
                *info = item;
                here_known = true;
                continue;
            case ProbeResult::Absent:
            case ProbeResult::Ambiguous:
                return dos_path_not_found;
            case ProbeResult::Undecided:
                break;
        }
        FolderListing* listing = nullptr;
        int rc = listing_of(current, info, &listing);
        if (rc != 0)
            return rc == dos_file_not_found ? dos_path_not_found : rc;
        std::size_t i = find_dos_name(listing, parts[p]);
        if (i == no_item || !S_ISDIR(listing->items[i].type))
            return dos_path_not_found;
        current = join(current, std::string(item_name(*listing, i)));
    }
    *host_dir = current;
    if (stat(current.c_str(), info) != 0)
        return host_error_code(errno);
    if (!S_ISDIR(info->st_mode))
        return dos_path_not_found;
    if (!parts.empty())
        remember_place(key, current, info->st_dev, info->st_ino);
    return 0;
}

void HostFolderVolume::remember_place(const std::string& dos_dir, const std::string& host_dir,
                                      dev_t device, ino_t inode) {
    if (places_.size() > 100000)
        places_.clear();
    places_[dos_dir] = FolderPlace{host_dir, device, inode};
}

int HostFolderVolume::listing_of(const std::string& host_dir, const struct stat* known,
                                 FolderListing** listing, bool in_full) {
    struct stat info;
    if (known) {
        info = *known;
    } else if (stat(host_dir.c_str(), &info) != 0) {
        return host_error_code(errno);
    }
    if (!S_ISDIR(info.st_mode))
        return dos_path_not_found;
    if (FolderListing* kept = kept_listing(host_dir, info)) {
        *listing = kept;
        return 0;
    }
    auto it = listings_.find(host_dir);
    FolderListing fresh;
    if (read_ahead_.take(host_dir, &fresh) && listing_is_current(fresh, info)) {
        fresh.read_ahead = true;
    } else {
        fresh = FolderListing();
        int rc = read_folder_listing(host_dir, info, in_full, &fresh);
        if (rc != 0)
            return rc;
    }
    mark_changer_parts(&fresh, options_.changer_folders);
    if (it != listings_.end()) {
        kept_items_ -= it->second.items.size();
        listings_.erase(it);
    }
    if (kept_items_ + fresh.items.size() > items_kept) {
        listings_.clear();
        kept_items_ = 0;
    }
    kept_items_ += fresh.items.size();
    FolderListing& stored = listings_[host_dir];
    stored = std::move(fresh);
    stored.forgotten_at = forgotten_;
    *listing = &stored;
    return 0;
}

FolderListing* HostFolderVolume::kept_listing(const std::string& host_dir,
                                              const struct stat& info) {
    auto it = listings_.find(host_dir);
    if (it == listings_.end() || !listing_is_current(it->second, info))
        return nullptr;
    FolderListing& kept = it->second;
    if (kept.forgotten_at != forgotten_ && listing_outlasts_commands(kept)) {
        forget_figures(&kept);
        kept.forgotten_at = forgotten_;
    }
    return kept.forgotten_at == forgotten_ ? &kept : nullptr;
}

ProbeResult HostFolderVolume::probe_unless_kept(const std::string& host_dir,
                                                const struct stat& info, const std::string& name,
                                                std::string* host_name, struct stat* item) {
    if (kept_listing(host_dir, info) || !worth_probing(name, info))
        return ProbeResult::Undecided;
    // A process that runs commands (the program, not a command) reads a
    // folder that has been left alone for a while instead: its listing then
    // outlasts the commands, and each lookup after is a single stat.
    if (forgotten_ > 0 && folder_left_alone(info))
        return ProbeResult::Undecided;
    // A name looked up again in a folder as it was (a command asks for its
    // file several times) is answered as the first time, as a kept listing
    // would answer it.
    std::string key = host_dir + '/' + name;
    auto known = probes_.find(key);
    if (known != probes_.end() && known->second.folder.st_dev == info.st_dev &&
        known->second.folder.st_ino == info.st_ino &&
        known->second.folder.st_mtim.tv_sec == info.st_mtim.tv_sec &&
        known->second.folder.st_mtim.tv_nsec == info.st_mtim.tv_nsec &&
        known->second.folder.st_ctim.tv_sec == info.st_ctim.tv_sec &&
        known->second.folder.st_ctim.tv_nsec == info.st_ctim.tv_nsec) {
        *host_name = known->second.host_name;
        *item = known->second.item;
        return known->second.result;
    }
    Probe probe;
    probe.result = probe_dos_name(host_dir, name, &probe.host_name, &probe.item);
    probe.folder = info;
    *host_name = probe.host_name;
    *item = probe.item;
    if (probes_.size() > 1000)
        probes_.clear();
    if (probe.result != ProbeResult::Undecided)
        probes_[key] = probe;
    return probe.result;
}

// The listing of a DOS folder to be listed in full; with_dots: it is not the
// root. A walk through a tree, seen here, has the folders it goes to next
// read ahead.
int HostFolderVolume::listing_in_full(const std::string& dir, FolderListing** listing,
                                      bool* with_dots) {
    std::vector<std::string> parts = dos_path_parts(dir);
    std::string host_dir;
    struct stat info;
    int rc = host_folder_of_parts(parts, &host_dir, &info);
    if (rc != 0)
        return rc;
    rc = listing_of(host_dir, &info, listing, true);
    if (rc != 0)
        return rc;
    *with_dots = !parts.empty();
    prepare_full_listing(*listing);
    if (!(*listing)->looked_ahead && ((*listing)->read_ahead || parent_listed_in_full(host_dir)))
        look_ahead(*listing);
    return 0;
}

bool HostFolderVolume::parent_listed_in_full(const std::string& host_dir) const {
    if (host_dir == root_)
        return false;
    std::string::size_type slash = host_dir.rfind('/');
    auto parent = listings_.find(slash == 0 ? std::string("/") : host_dir.substr(0, slash));
    return parent != listings_.end() && parent->second.listed_in_full;
}

void HostFolderVolume::forget_listing(const std::string& host_dir) {
    probes_.clear();
    auto it = listings_.find(host_dir);
    if (it != listings_.end()) {
        kept_items_ -= it->second.items.size();
        listings_.erase(it);
    }
    read_ahead_.forget(host_dir);
}

// After a folder is listed in full as part of a walk (it was read ahead, or
// its parent was listed in full before it), the folders the walk goes to
// next are asked for: its subfolders, and, when the read-ahead had not
// reached its level yet, the subfolders of its parent that follow it. So
// the read-ahead gets its work in a few large batches, one per level.
void HostFolderVolume::look_ahead(FolderListing* listing) {
    listing->looked_ahead = true;
    ask_for_subfolders(*listing, 0);
    const std::string& host_dir = listing->host_dir;
    if (listing->read_ahead || host_dir == root_)
        return;
    std::string::size_type slash = host_dir.rfind('/');
    std::string parent_dir = slash == 0 ? std::string("/") : host_dir.substr(0, slash);
    auto parent = listings_.find(parent_dir);
    if (parent == listings_.end() || !parent->second.listed_in_full)
        return;
    std::size_t self = find_host_name(parent->second, host_dir.substr(slash + 1));
    if (self != no_item)
        ask_for_subfolders(parent->second, self + 1);
}

// Asks for the subfolders of a listing, in directory order from item
// start, that are not kept yet, as far as the read-ahead has room.
void HostFolderVolume::ask_for_subfolders(const FolderListing& listing, std::size_t start) {
    std::size_t asked = 0;
    for (std::size_t i = start; i < listing.items.size() && asked < FolderReadAhead::folders_ahead;
         ++i) {
        const FolderItem& item = listing.items[i];
        if (!S_ISDIR(item.type) || item.gone)
            continue;
        ++asked;
        std::string child = join(listing.host_dir, std::string(item_name(listing, i)));
        if (!listings_.count(child))
            read_ahead_.request(child, true);
    }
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
        if (!out.empty())
            remember_place(out, current, listing->device, listing->inode);
        std::size_t i = find_host_name(*listing, part);
        if (i == no_item)
            return false;
        out += "\\" + dos_name_of(listing, i);
        current = join(current, part);
    }
    // The folder itself (the current directory, say) is where later paths
    // below it are looked for from.
    struct stat info;
    if (!out.empty() && stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        remember_place(out, current, info.st_dev, info.st_ino);
    *dos_path = out.empty() ? "\\" : out;
    return true;
}

// Where a stored file goes: over the file that already has the DOS name, else
// under the source's host name when that name gets the same DOS name here,
// else under the DOS name itself.
int HostFolderVolume::choose_target(FolderListing* listing, const std::string& name,
                                    const std::string& host_name, std::string* target,
                                    std::int64_t* replaced, std::string* message) {
    *replaced = 0;
    std::size_t existing = find_dos_name(listing, name);
    if (existing != no_item) {
        DosEntry e;
        if (entry_of(listing, existing, &e)) {
            if (int rc = refuse_replacing(e, message))
                return rc;
            *replaced = e.size;
        }
        *target = std::string(item_name(*listing, existing));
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
    if (find_host_name(*listing, name) != no_item) {
        if (message)
            *message = "File creation error";
        return dos_access_denied;
    }
    *target = name;
    return 0;
}

// Where a stored file goes (see choose_target), decided by probing in a
// large folder whose listing is not kept, when that is enough. Non-zero with
// the message when the folder cannot be read or the name may not be used.
int HostFolderVolume::find_target(const std::string& host_dir, const std::string& name,
                                  const std::string& host_name, std::string* target,
                                  std::int64_t* replaced, std::string* message) {
    struct stat info;
    int rc = stat(host_dir.c_str(), &info) == 0 ? 0 : host_error_code(errno);
    std::string found;
    struct stat item;
    ProbeResult probed =
        rc == 0 ? probe_unless_kept(host_dir, info, name, &found, &item) : ProbeResult::Undecided;
    bool plain_host_name = !host_name.empty() && host_name != "." && host_name != ".." &&
                           host_name.find('/') == std::string::npos;
    *replaced = 0;
    if (probed == ProbeResult::Found) {
        DosEntry existing = entry_of_item(host_dir, found, item);
        if (int refused = refuse_replacing(existing, message))
            return refused;
        *replaced = existing.size;
        *target = found;
        return 0;
    }
    // With no host name holding the DOS name, the source's host name takes
    // it when it upper-cases to it; any other needs the folder's aliases.
    if (probed == ProbeResult::Absent &&
        (!plain_host_name || genuine_short_name(host_name) == name)) {
        *target = plain_host_name ? host_name : name;
        return 0;
    }
    FolderListing* listing = nullptr;
    if (rc == 0)
        rc = listing_of(host_dir, &info, &listing);
    if (rc != 0) {
        set_message(message, rc);
        return rc;
    }
    return choose_target(listing, name, host_name, target, replaced, message);
}

int HostFolderVolume::store_file(const std::string& dir, const std::string& name_text,
                                 const std::string& host_name, const StoreSource& source,
                                 std::int64_t mtime, const StoreRecord& record,
                                 std::string* message) {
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
    std::string ignored;
    FolderRecordChange change;
    int rc = begin_change(&change, message ? message : &ignored);
    if (rc != 0)
        return rc;
    return store_into(dir, name, host_name, source, mtime, record, &change, message);
}

// The store of a file whose name is checked, in a change opened for it.
int HostFolderVolume::store_into(const std::string& dir, const std::string& name,
                                 const std::string& host_name, const StoreSource& source,
                                 std::int64_t mtime, const StoreRecord& record,
                                 FolderRecordChange* change, std::string* message) {
    std::string host_dir;
    int rc = host_folder_of(dir, &host_dir);
    std::string target;
    std::int64_t replaced = 0;
    if (rc == 0)
        rc = find_target(host_dir, name, host_name, &target, &replaced, message);
    else
        set_message(message, rc);
    if (rc != 0)
        return rc;
    // The record is read for the change before anything in the folder
    // changes: a new file's lines are appended to it, any other change
    // reads it whole.
    std::string path = dos_path_join(dir, name);
    struct stat old_file;
    bool replaces = lstat(join(host_dir, target).c_str(), &old_file) == 0;
    if (!change->path.empty()) {
        std::string why;
        rc = replaces ? load_folder_record(change, &why) : ready_for_new_file(change, path, &why);
        if (rc != 0) {
            if (message)
                *message = why;
            return rc;
        }
    }

    int in = open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat source_info;
    if (in < 0 || fstat(in, &source_info) != 0 || !S_ISREG(source_info.st_mode)) {
        if (in >= 0)
            close(in);
        set_message(message, dos_file_not_found);
        return dos_file_not_found;
    }
    StoreBytes bytes;
    if (!bytes_to_store(source, in, &bytes)) {
        close(in);
        if (message)
            *message = file_changed_message;
        return dos_general_failure;
    }
    VolumeSpace space;
    rc = free_space(&space, message);
    if (rc != 0) {
        close(in);
        return rc;
    }
    std::int64_t cluster = space.cluster_bytes();
    if (round_up(bytes.length, cluster) > space.free_bytes() + round_up(replaced, cluster)) {
        close(in);
        set_message(message, dos_insufficient_space);
        return dos_insufficient_space;
    }

    std::string temp;
    int out = make_temporary_file(join(host_dir, ".dfill-XXXXXX"), &temp);
    if (out < 0) {
        rc = host_error_code(errno);
        close(in);
        if (message)
            *message = rc == dos_insufficient_space ? dos_error_message(rc) : "File creation error";
        return rc;
    }
    forget_listing(host_dir);

    // A plain file's bytes are hashed as they are copied, for its record.
    bool hashed = !change->path.empty() && record.members.empty();
    Sha256 digest;
    bool write_failed = false;
    int error = hashed ? send_file_range_hashed(in, static_cast<std::uint64_t>(bytes.offset),
                                                static_cast<std::uint64_t>(bytes.length), out,
                                                &digest, &write_failed)
                : source.range
                    ? send_file_range(in, static_cast<std::uint64_t>(bytes.offset),
                                      static_cast<std::uint64_t>(bytes.length), out, &write_failed)
                    : copy_file_contents(in, out);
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
    // Looked at last before the copy takes its name: a source that another
    // program rewrote while it was read is not stored as the file it was.
    // A range that ended early was cut short by a change, as a check shows.
    bool changed = (!error || ((source.range || hashed) && !write_failed)) &&
                   source_changed_since(bytes.start, in, source.path);
    close(in);
    // The record changes right after the file takes its name, while the
    // ending signals are held off, so that no interruption parts the two.
    HeldSignals held;
    if (!error && !changed && rename(temp.c_str(), join(host_dir, target).c_str()) != 0)
        error = errno;
    if (error || changed)
        unlink(temp.c_str());
    unregister_temporary_path(temp);
    if (!error && !changed && !change->path.empty()) {
        folder_record_store(change, path, replaces,
                            store_lines(path, record, bytes.length, mtime,
                                        hashed ? sha256_final_hex(&digest) : std::string()));
        std::string why;
        if (!end_folder_change(*change, &why)) {
            // No file stays in the folder without its line: a new one goes again.
            if (!replaces)
                unlink(join(host_dir, target).c_str());
            if (message)
                *message = why;
            return dos_general_failure;
        }
    }
    if (changed) {
        if (message)
            *message = file_changed_message;
        return dos_general_failure;
    }
    if (error) {
        // A file-size limit leaves no room for the file, as a full disk does.
        rc = error == EFBIG ? dos_insufficient_space : host_error_code(error);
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
    if (rc == 0 && (entry.attribute & dos_attr_directory))
        rc = dos_access_denied;
    if (rc != 0) {
        set_message(message, rc);
        return rc;
    }
    std::vector<std::string> parts = dos_path_parts(path);
    parts.pop_back();
    std::string host_dir;
    host_folder_of(dos_path_from_parts(parts), &host_dir);
    std::string ignored;
    FolderRecordChange change;
    rc = begin_change_of_listed(&change, message);
    if (rc != 0)
        return rc;
    forget_listing(host_dir);
    HeldSignals held;
    if (unlink(join(host_dir, entry.host_name).c_str()) != 0) {
        rc = host_error_code(errno);
        if (rc == dos_path_not_found)
            rc = dos_file_not_found;
        set_message(message, rc);
        return rc;
    }
    if (change.path.empty())
        return 0;
    record_removed(&change.record, path);
    return end_folder_change(change, message ? message : &ignored) ? 0 : dos_general_failure;
}

int HostFolderVolume::entry_and_folder(const std::string& path, DosEntry* entry,
                                       std::string* host_dir) {
    int rc = stat_entry(path, entry);
    if (rc != 0)
        return rc;
    std::vector<std::string> parts = dos_path_parts(path);
    parts.pop_back();
    struct stat info;
    return host_folder_of_parts(parts, host_dir, &info);
}

bool HostFolderVolume::name_is_free(const std::string& host_dir, const std::string& name) {
    FolderListing* listing = nullptr;
    return listing_of(host_dir, &listing) == 0 && find_dos_name(listing, name) == no_item &&
           find_host_name(*listing, name) == no_item && takes_the_name(listing, name, name);
}

int HostFolderVolume::rename_entry(const std::string& path, const std::string& new_text,
                                   std::string* message) {
    if (options_.read_only) {
        set_message(message, dos_write_protected);
        return dos_write_protected;
    }
    std::string new_name = dos_upper_text(new_text);
    DosEntry entry;
    std::string host_dir;
    int rc = entry_and_folder(path, &entry, &host_dir);
    if (rc != 0) {
        set_message(message, dos_file_not_found);
        return dos_file_not_found;
    }
    if (!is_valid_short_name(new_name)) {
        if (message)
            *message = "Invalid file name";
        return dos_access_denied;
    }
    if (new_name == entry.dos_name)
        return 0;
    if (!name_is_free(host_dir, new_name)) {
        set_message(message, dos_file_exists);
        return dos_file_exists;
    }
    std::string ignored;
    FolderRecordChange change;
    rc = begin_change_of_listed(&change, message);
    if (rc != 0)
        return rc;
    forget_listing(host_dir);
    HeldSignals held;
    std::string from = join(host_dir, entry.host_name);
    std::string to = join(host_dir, new_name);
    int error = rename_without_replacing(from, to);
    if (error != 0) {
        rc = error == EEXIST ? dos_file_exists : host_error_code(error);
        set_message(message, rc);
        return rc;
    }
    if (change.path.empty())
        return 0;
    std::vector<std::string> parts = dos_path_parts(path);
    parts.back() = new_name;
    record_renamed(&change.record, path, dos_path_from_parts(parts));
    if (end_folder_change(change, message ? message : &ignored))
        return 0;
    // No entry keeps a name its record does not give it: the old one comes back.
    rename_without_replacing(to, from);
    return dos_general_failure;
}

int HostFolderVolume::make_directory(const std::string& path, std::string* message) {
    const char* unable = "Unable to create directory";
    if (options_.read_only) {
        set_message(message, dos_write_protected);
        return dos_write_protected;
    }
    std::vector<std::string> parts = dos_path_parts(path);
    std::string name = parts.empty() ? std::string() : parts.back();
    if (!parts.empty())
        parts.pop_back();
    std::string host_dir;
    struct stat info;
    int rc = host_folder_of_parts(parts, &host_dir, &info);
    if (rc != 0) {
        set_message(message, dos_path_not_found);
        return dos_path_not_found;
    }
    if (!is_valid_short_name(name) || !name_is_free(host_dir, name)) {
        if (message)
            *message = unable;
        return dos_access_denied;
    }
    forget_listing(host_dir);
    if (mkdir(join(host_dir, name).c_str(), 0777) == 0)
        return 0;
    rc = errno == EEXIST ? dos_access_denied : host_error_code(errno);
    if (rc == dos_path_not_found || rc == dos_general_failure)
        rc = dos_access_denied;
    if (message)
        *message = rc == dos_access_denied ? unable : dos_error_message(rc);
    return rc;
}

int HostFolderVolume::remove_directory(const std::string& path, std::string* message) {
    if (options_.read_only) {
        set_message(message, dos_write_protected);
        return dos_write_protected;
    }
    DosEntry entry;
    std::string host_dir;
    int rc = entry_and_folder(path, &entry, &host_dir);
    if (rc != 0 || !(entry.attribute & dos_attr_directory)) {
        set_message(message, dos_path_not_found);
        return dos_path_not_found;
    }
    forget_listing(host_dir);
    forget_listing(join(host_dir, entry.host_name));
    if (rmdir(join(host_dir, entry.host_name).c_str()) == 0)
        return 0;
    rc = errno == ENOTEMPTY || errno == EEXIST || errno == EBUSY ? dos_access_denied
                                                                 : host_error_code(errno);
    set_message(message, rc);
    return rc;
}

int HostFolderVolume::set_attributes(const std::string& path, unsigned char attributes,
                                     std::string* message) {
    if (options_.read_only) {
        set_message(message, dos_write_protected);
        return dos_write_protected;
    }
    DosEntry entry;
    std::string host_dir;
    int rc = entry_and_folder(path, &entry, &host_dir);
    if (rc != 0) {
        set_message(message, dos_file_not_found);
        return dos_file_not_found;
    }
    const unsigned char kept_by_name = dos_attr_hidden | dos_attr_system | dos_attr_archive;
    bool folder = entry.attribute & dos_attr_directory;
    if ((attributes & kept_by_name) != (entry.attribute & kept_by_name) ||
        (folder && (attributes & dos_attr_read_only))) {
        if (message)
            *message = "Access denied: a host folder keeps only the read-only attribute of a file";
        return dos_access_denied;
    }
    if ((attributes & dos_attr_read_only) == (entry.attribute & dos_attr_read_only))
        return 0;
    std::string host_path = join(host_dir, entry.host_name);
    struct stat info;
    if (stat(host_path.c_str(), &info) != 0) {
        rc = host_error_code(errno);
        set_message(message, rc);
        return rc;
    }
    mode_t mode = info.st_mode & 07777;
    mode = attributes & dos_attr_read_only ? mode & ~mode_t(0222) : mode | S_IWUSR;
    forget_listing(host_dir);
    if (chmod(host_path.c_str(), mode) == 0)
        return 0;
    rc = host_error_code(errno);
    set_message(message, rc);
    return rc;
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
