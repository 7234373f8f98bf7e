// The members of HostFile: a host file handed out for reading, removed when
// it was a temporary copy.
#include "hostdos/volume.h"

#include <unistd.h>

#include <utility>

#include "hostdos/temporary_files.h"

HostFile::HostFile(HostFile&& other) noexcept
    : path(std::move(other.path)), temporary(other.temporary) {
    other.path.clear();
    other.temporary = false;
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
    if (this != &other) {
        if (temporary && !path.empty()) {
            unlink(path.c_str());
            unregister_temporary_path(path);
        }
        path = std::move(other.path);
        temporary = other.temporary;
        other.path.clear();
        other.temporary = false;
    }
    return *this;
}

HostFile::~HostFile() {
    if (temporary && !path.empty()) {
        unlink(path.c_str());
        unregister_temporary_path(path);
    }
}
