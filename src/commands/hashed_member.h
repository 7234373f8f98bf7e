// A host file handed to libzip as the bytes of an archive member, hashed as
// libzip reads it: the archive is written and the member's SHA-256 (for the
// diskette's record) is known from the one reading, without reading the
// file a second time.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>

#include "commands/zip_library.h"
#include "hostdos/host/sha256.h"
#include "hostdos/host/source_changes.h"

struct HashedMember {
    std::string path;        // the host file
    std::int64_t size = 0;   // as listed, for libzip's planning
    std::int64_t mtime = 0;  // seconds since the epoch
    // Set once libzip has read the file to its end: the bytes it took.
    std::string sha256;
    std::int64_t bytes_read = 0;
    bool changed = false;  // the file changed while libzip read it: the read failed

    // The reading under way.
    int fd = -1;
    SourceState start;
    Sha256 hash;
    std::int64_t counted = 0;
    bool at_end = false;
    int zip_error = 0;
    int system_error = 0;
};

// The member's source for zip_file_add; null when libzip refuses it. The
// member must stay where it is until the archive is closed or discarded.
zip_source_t* hashed_member_source(const ZipLibrary& z, zip_t* zip, HashedMember* member);
