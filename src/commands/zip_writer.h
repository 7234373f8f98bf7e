// Adding files to a ZIP archive without libzip: the members of the archive
// as it was are copied byte for byte, and each file added is deflated by
// zlib (linked in) as libzip deflates it (the best compression, the same
// headers), so that an archive comes out as libzip would make it. libzip
// and the cryptography library it brings cost a PKZIP start several
// milliseconds more than the work; this writer needs neither. A file that
// deflating does not shrink is stored, as PKZIP stores it. What it does
// not handle (ZIP64, an archive spread over several disks, anything it
// cannot read plainly) it leaves untouched for libzip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A file to put into the archive under name, replacing the member of that
// name when there is one.
struct ZipAddition {
    std::string name;       // the member's name, '/' between folders
    std::string host_path;  // where its bytes are
    std::int64_t mtime = 0;
    // Filled in as it is written.
    bool replaced = false;
    std::uint64_t size = 0;
    std::uint64_t compressed = 0;
    bool stored_as_is = false;  // kept as it is: deflating gained nothing
    std::string sha256{};       // of the bytes read, for the diskette's record
    bool changed = false;       // the file changed while it was read: nothing written
};

enum class ZipWrite {
    Written,  // the archive at path holds the old members and the new ones
    Left,     // nothing done: an archive this writer leaves to libzip
    Failed,   // nothing usable written; *message says why
    Full,     // the scratch copy could not be written for want of room
    Changed,  // nothing written: an addition changed while it was read
};

// Whether a write failed for want of room: a full disk, a quota, or a
// file-size limit (ulimit -f), each reported as a full disk.
bool zip_no_room(int error);

// Whether deflating the first bytes of the file open as fd (of size bytes)
// shrinks them by 1 % at least: compressed or random data (a .gz, a .jpg)
// is stored as it is instead, as PKZIP stores it, which saves the
// deflating, the slowest part of an addition. An empty file is deflated,
// as libzip does.
bool zip_worth_deflating(int fd, std::uint64_t size);

// Writes the archive at path: the members of the archive at old_path (none
// when it is empty; it may be path itself) and the additions, aside and then
// renamed over path, so a failure leaves path as it was. The old archive is
// only read.
ZipWrite write_zip_archive(const std::string& old_path, const std::string& path,
                           std::vector<ZipAddition>* additions, std::string* message);
