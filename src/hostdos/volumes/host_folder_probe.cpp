// Looking up one DOS name in a host folder by its case variants.
#include "hostdos/volumes/host_folder_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "hostdos/names/dos_names.h"

namespace {

// At most this many letters are asked for by their variants (64, each one
// lookup in the folder); more, and the names are read once instead.
constexpr std::size_t most_letters = 6;
// Below this size a folder's names are read at least as fast, and the
// listing is kept for the next lookup.
constexpr off_t smallest_folder = 8192;

std::vector<std::size_t> letter_places(const std::string& name) {
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z')
            places.push_back(i);
    return places;
}

// What a host name found in the open folder counts as: false when a listing
// would not report it (a link to a folder or to nothing); *self is the name
// itself, *target what it leads to.
bool reported(int folder, const char* host_name, struct stat* self, struct stat* target) {
    if (fstatat(folder, host_name, self, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    *target = *self;
    return !S_ISLNK(self->st_mode) ||
           (fstatat(folder, host_name, target, 0) == 0 && !S_ISDIR(target->st_mode));
}

// One pass over the folder's names for those that upper-case to name.
ProbeResult scan_names(int folder, const std::string& name, std::string* host_name,
                       struct stat* info) {
    DIR* names = fdopendir(folder);
    if (names == nullptr) {
        close(folder);
        return ProbeResult::Undecided;
    }
    ProbeResult result = ProbeResult::Absent;
    while (struct dirent* d = readdir(names)) {
        struct stat self, target;
        if (!upper_cases_to(d->d_name, name) || !reported(dirfd(names), d->d_name, &self, &target))
            continue;
        if (result != ProbeResult::Absent) {
            result = ProbeResult::Ambiguous;
            break;
        }
        result = ProbeResult::Found;
        *host_name = d->d_name;
        *info = target;
    }
    closedir(names);
    return result;
}

}  // namespace

bool large_folder(const struct stat& folder) {
    return S_ISDIR(folder.st_mode) && folder.st_size >= smallest_folder;
}

bool worth_probing(const std::string& name, const struct stat& folder) {
    return large_folder(folder) && name.find('~') == std::string::npos &&
           is_valid_short_name(name) && dos_upper_text(name) == name;
}

ProbeResult probe_dos_name(const std::string& host_dir, const std::string& name,
                           std::string* host_name, struct stat* info) {
    int folder = open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return ProbeResult::Undecided;
    std::vector<std::size_t> letters = letter_places(name);
    if (letters.size() > most_letters)
        return scan_names(folder, name, host_name, info);
    ProbeResult result = ProbeResult::Absent;
    struct stat first_link = {};  // what the first name found is itself
    for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
        std::string variant = name;
        for (std::size_t bit = 0; bit < letters.size(); ++bit)
            if (mask & (1u << bit))
                variant[letters[bit]] = static_cast<char>(variant[letters[bit]] - 'A' + 'a');
        struct stat self;
        if (fstatat(folder, variant.c_str(), &self, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            result = ProbeResult::Undecided;
            break;
        }
        // The same file under a second variant: the host folds case.
        if (result != ProbeResult::Absent && self.st_dev == first_link.st_dev &&
            self.st_ino == first_link.st_ino) {
            result = ProbeResult::Undecided;
            break;
        }
        struct stat target = self;
        if (S_ISLNK(self.st_mode) &&
            (fstatat(folder, variant.c_str(), &target, 0) != 0 || S_ISDIR(target.st_mode)))
            continue;  // not reported, as in a listing
        if (result == ProbeResult::Found) {
            result = ProbeResult::Ambiguous;
            continue;  // the rest may still show that the host folds case
        }
        if (result == ProbeResult::Ambiguous)
            continue;
        result = ProbeResult::Found;
        first_link = self;
        *host_name = variant;
        *info = target;
    }
    close(folder);
    return result;
}
