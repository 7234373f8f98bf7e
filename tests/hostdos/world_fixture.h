// A DOS world over temporary folders, built from an environment of the
// test's own (no HOME, so no default A:), for the tests of hostdos and of
// the DOS services.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "hostdos/world/dos_world.h"
#include "temp_folder.h"

struct WorldSetup {
    std::map<std::string, std::string> environment;
    std::string bundled_folder;
    std::string host_cwd;
};

inline EnvironmentLookup environment_of(const std::map<std::string, std::string>& variables) {
    return [variables](const std::string& name, std::string* value) {
        auto it = variables.find(name);
        if (it == variables.end())
            return false;
        *value = it->second;
        return true;
    };
}

inline int make_world(const WorldSetup& setup, std::unique_ptr<DosWorld>* world,
                      std::string* message) {
    DosWorldSettings settings;
    settings.environment = environment_of(setup.environment);
    settings.bundled_folder = setup.bundled_folder;
    settings.host_cwd = setup.host_cwd;
    return DosWorld::create(settings, world, message);
}
