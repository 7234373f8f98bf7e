// Files put into the target folder without ever leaving it: every folder and
// file is made relative to a descriptor of the folder above it, and no
// symbolic link is followed on the way, so a link inside the target that
// points out of it is refused rather than written through. A file is written
// aside under a temporary name, read back and checked against its record,
// given its time, and only then renamed into place; nothing in the target is
// ever replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The target folder, made when it is missing (its parent must be there):
// a descriptor, or -1 with why.
int open_target(const std::string& path, std::string* why);

// The folder that holds the last of `parts` (the names of the folders below
// the target, then the file's), made as needed: a descriptor, or -1 with why
// (a folder that cannot be made; *link is set for one that is a link or no
// folder).
int open_folder_for(int target_fd, const std::vector<std::string>& parts, std::string* why,
                    bool* link);

enum class Existing {
    none,       // nothing of that name
    same,       // a regular file of the recorded size and digest
    different,  // anything else: left as it is
};
Existing look_at_existing(int folder_fd, const std::string& name, std::int64_t size,
                          const std::string& sha256, std::string* what);

// A file being written aside in a folder of the target.
struct AsideFile {
    int folder_fd = -1;
    int fd = -1;
    std::string name;       // its temporary name in the folder
    std::string host_path;  // the same from the top, for removal on a signal
};

bool create_aside(int folder_fd, const std::string& folder_path, AsideFile* aside,
                  std::string* why);
// Reads the file back: true when it holds `size` bytes of digest `sha256`.
bool aside_matches(const AsideFile& aside, std::int64_t size, const std::string& sha256,
                   std::string* why);
// The same for what it holds from `from` on, as a part appended to it.
bool aside_tail_matches(const AsideFile& aside, std::int64_t from, std::int64_t size,
                        const std::string& sha256, std::string* why);
// Gives the file its time and renames it to `name`, never over anything:
// 0, or an errno with why (EEXIST when the name was taken meanwhile).
int settle_aside(AsideFile* aside, const std::string& name, std::int64_t mtime, std::string* why);
// Removes a file written aside that is not to be kept.
void drop_aside(AsideFile* aside);
