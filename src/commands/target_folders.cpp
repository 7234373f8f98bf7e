// Making the missing folders of a destination, and taking them away again
// (see target_folders.h).
#include "commands/target_folders.h"

#include "commands/messages.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_paths.h"

int make_missing_folders(Volume* volume, const std::string& dir, MadeFolders* made,
                         std::string* message) {
    made->volume = volume;
    MadeFolders now;
    now.volume = volume;
    std::vector<std::string> parts = dos_path_parts(dir);
    std::string path;
    for (const std::string& part : parts) {
        path = dos_path_join(path.empty() ? "\\" : path, part);
        DosEntry entry;
        if (volume->stat_entry(path, &entry) == 0) {
            if (entry.attribute & dos_attr_directory)
                continue;
            remove_made_folders(&now);
            *message = msg::unable_to_create_directory;
            return dos_access_denied;
        }
        int rc = volume->make_directory(path, message);
        if (rc != 0) {
            remove_made_folders(&now);
            if (rc == dos_insufficient_space)
                *message = msg::insufficient_space;
            else if (rc == dos_access_denied || rc == dos_path_not_found)
                *message = msg::unable_to_create_directory;
            return rc;
        }
        now.made.push_back(path);
    }
    made->made.insert(made->made.end(), now.made.begin(), now.made.end());
    return 0;
}

void remove_made_folders(MadeFolders* made) {
    std::string ignored;
    for (auto it = made->made.rbegin(); it != made->made.rend(); ++it)
        made->volume->remove_directory(*it, &ignored);
    made->made.clear();
}
