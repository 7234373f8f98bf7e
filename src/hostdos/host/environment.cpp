// The process environment as an EnvironmentLookup, and the split of a
// search list.
#include "hostdos/host/environment.h"

#include <cstdlib>

EnvironmentLookup process_environment() {
    return [](const std::string& name, std::string* value) {
        const char* found = std::getenv(name.c_str());
        if (!found)
            return false;
        *value = found;
        return true;
    };
}

bool next_path_folder(const std::string& list, std::size_t* position, std::string* folder) {
    if (*position > list.size())
        return false;
    std::size_t colon = list.find(':', *position);
    if (colon == std::string::npos)
        colon = list.size();
    *folder = list.substr(*position, colon - *position);
    *position = colon + 1;
    return true;
}
