// Looking up one DOS name in a host folder by its case variants.
#include "hostdos/host_folder_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "hostdos/dos_names.h"

namespace {

// At most this many letters: 64 variants, each one lookup in the folder.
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

}  // namespace

bool worth_probing(const std::string& name, const struct stat& folder) {
    return S_ISDIR(folder.st_mode) && folder.st_size >= smallest_folder &&
           name.find('~') == std::string::npos && is_valid_short_name(name) &&
           dos_upper_text(name) == name && letter_places(name).size() <= most_letters;
}

ProbeResult probe_dos_name(const std::string& host_dir, const std::string& name,
                           std::string* host_name, struct stat* info) {
    std::vector<std::size_t> letters = letter_places(name);
    if (letters.size() > most_letters)
        return ProbeResult::Undecided;
    int folder = open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return ProbeResult::Undecided;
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
