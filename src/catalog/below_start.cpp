// The folder below the start folder. The scan builds every dir_path from
// start_dir, so the start folder is always its beginning.
#include "catalog/below_start.h"

#include <cstring>

#include "state/program_state.h"

const char* folder_below_start(const char* dir_path) {
    const char* start = program_state.start_dir;
    std::size_t start_length = std::strlen(start);
    const char* folder = dir_path;
    if (std::strncmp(folder, start, start_length) == 0)
        folder += start_length;
    while (*folder == '\\') ++folder;
    return folder;
}
