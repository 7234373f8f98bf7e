// The process environment as an EnvironmentLookup.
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
