// A volume: what a drive letter stands for in the DOS world on this host.
// The platform's directory search and every bundled command work on volumes
// through this interface alone, so that a host folder, a FAT diskette image
// and the image changer behave alike. Paths inside a volume are in DOS form,
// absolute from its root: "\" or "\SUB\FILE.TXT", upper case, 8.3 parts.
// Every operation returns 0 on success or a DOS error code (dos_error.h),
// with a message in DOS's words in *message where one is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostdos/host/source_changes.h"
#include "hostdos/names/dos_error.h"
#include "hostdos/records/diskette_record.h"
#include "hostdos/records/recorded_file.h"

enum class VolumeKind { HostFolder, Image, Changer };

struct DisketteFormat;

// One entry of a directory as DOS reports it.
struct DosEntry {
    std::string dos_name;  // 8.3, upper case; "." and ".." for the dot entries
    std::string
        host_name;  // the name on the host (a host folder's own name; on an image, the 8.3 name)
    unsigned char attribute = 0;
    bool unreadable = false;  // a host file this user may not read
    std::int64_t size = 0;    // 0 for folders and dot entries
    std::int64_t mtime = 0;   // last write, seconds since the epoch (host time)
};

// A directory's entries as a volume hands them out to be shared, not copied.
using SharedDosEntries = std::shared_ptr<const std::vector<DosEntry>>;

// What a search entry is on the host when DOS has nothing like it, so that
// a walk can name it instead of missing it: a link to a folder and a link
// whose target cannot be reached (neither is followed, nor seen by any
// other listing), and a diskette changer's folder or an image or record in
// it (listed as they are).
enum class HostKind : unsigned char { Plain, FolderLink, BrokenLink, ChangerPart };

// One entry of a directory as a directory search reports it: a DosEntry
// without its host name, in 32 bytes, for the listings that searches keep.
struct SearchEntry {
    char dos_name[13] = {};  // 8.3, upper case, zero-terminated; "." and ".."
    unsigned char attribute = 0;
    bool unreadable = false;
    HostKind host_kind = HostKind::Plain;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
};
static_assert(sizeof(SearchEntry) == 32, "a tree's search entries are kept through a scan");

// A directory's search entries, shared, not copied.
using SharedSearchEntries = std::shared_ptr<const std::vector<SearchEntry>>;

// The search entry of an entry; a name beyond 12 characters is cut.
inline SearchEntry search_entry_of(const DosEntry& entry) {
    SearchEntry out;
    entry.dos_name.copy(out.dos_name, sizeof out.dos_name - 1);
    out.attribute = entry.attribute;
    out.unreadable = entry.unreadable;
    out.size = entry.size;
    out.mtime = entry.mtime;
    return out;
}

// The figures of INT 21h function 36h. bytes = available x sectors x bytes.
struct VolumeSpace {
    std::uint64_t total_clusters = 0;
    std::uint64_t available_clusters = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t bytes_per_sector = 0;
    std::int64_t cluster_bytes() const {
        return static_cast<std::int64_t>(sectors_per_cluster) * bytes_per_sector;
    }
    std::int64_t free_bytes() const {
        return static_cast<std::int64_t>(available_clusters) * cluster_bytes();
    }
};

// A host file that holds a volume file's bytes for reading. For a host folder
// it is the file itself; for an image it is a temporary copy, removed when
// this is destroyed.
struct HostFile {
    std::string path;
    bool temporary = false;
    HostFile() = default;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;
    HostFile(HostFile&& other) noexcept;
    HostFile& operator=(HostFile&& other) noexcept;
    ~HostFile();
};

// What the record of a volume (beside a diskette image, or at the top of a
// host folder that keeps one) is to say of a file stored on it. For a plain file the
// volume writes one line from start and host_path, with the size and SHA-256
// of the bytes it stores and the time it gives the file; for an archive it
// takes the member lines as given, in place of those members' lines.
// A plain file's line is a piece's when piece.number is set: the bytes
// stored are then that piece of the whole (see StoreSource), and the line
// takes the piece's fields as given.
struct StoreRecord {
    std::string start;                  // the host folder the command runs in; "/" when empty
    std::string host_path;              // the source's absolute host path; empty when it has none
    std::vector<RecordedFile> members;  // an archive's members added or replaced
    RecordedPiece piece;                // a piece of a larger file; number 0 for none
};

// The lines a record takes for the file at path ("\SUB\R.TXT") stored as
// `record` says, its bytes being size bytes of digest sha256, its time
// mtime: a plain file's line, or an archive's member lines.
std::vector<RecordedFile> store_lines(const std::string& path, const StoreRecord& record,
                                      std::int64_t size, std::int64_t mtime,
                                      const std::string& sha256);
// Makes a record say so: the file's lines in place of those of its name.
// When the file replaces none (replaces false), the record keeps no earlier
// line of its name, whatever one written by hand says.
void record_store(DisketteRecord* kept, const std::string& path, bool replaces,
                  const std::vector<RecordedFile>& lines);

// The bytes a store takes from a host file: the whole of it, or `length`
// bytes from `offset` on (a piece of a file too large for one diskette). A
// caller that read the file itself first (to hash the whole of it) gives
// the state it found it in, so that the store refuses the file as changed
// unless it is still so, and the bytes stored are of what the caller read.
struct StoreSource {
    std::string path;
    bool range = false;  // false: the whole file
    std::int64_t offset = 0;
    std::int64_t length = 0;
    SourceState expected;  // known: the file as the caller found it
    StoreSource(const std::string& host_path) : path(host_path) {}
    StoreSource(const char* host_path) : path(host_path) {}
};

// What a store takes of its source, opened as fd: the bytes, and the state
// to hold the file against once they are read (the caller's, when it gave
// one). False when the file is no longer as the caller found it, or no
// longer holds the range: it changed, and is not stored.
struct StoreBytes {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    SourceState start;
};
bool bytes_to_store(const StoreSource& source, int fd, StoreBytes* bytes);

class Volume {
   public:
    virtual ~Volume() = default;
    virtual VolumeKind kind() const = 0;
    // What the volume is on the host, for messages: a folder or image path.
    virtual std::string host_description() const = 0;
    virtual bool read_only() const = 0;

    // The entries of a directory in directory order. A non-root directory
    // reports "." and ".." first (attribute 0x10, size 0). The root of an
    // image reports its volume label (0x08) where it has one.
    virtual int list_directory(const std::string& dir, std::vector<DosEntry>* entries) = 0;
    // The same entries, shared: a volume that keeps its listings hands out
    // the same vector again until the directory changes. By default a new
    // vector each time. Null on failure.
    virtual int list_directory_shared(const std::string& dir, SharedDosEntries* entries) {
        auto listed = std::make_shared<std::vector<DosEntry>>();
        int rc = list_directory(dir, listed.get());
        if (rc == 0)
            *entries = std::move(listed);
        else
            entries->reset();
        return rc;
    }
    // The same entries in the compact form a directory search keeps; a
    // volume that keeps its listings makes them from its own. By default
    // made from list_directory_shared. Null on failure.
    virtual int list_directory_for_search(const std::string& dir, SharedSearchEntries* entries) {
        SharedDosEntries listed;
        int rc = list_directory_shared(dir, &listed);
        entries->reset();
        if (rc != 0)
            return rc;
        auto compact = std::make_shared<std::vector<SearchEntry>>();
        compact->reserve(listed->size());
        for (const DosEntry& entry : *listed) compact->push_back(search_entry_of(entry));
        *entries = std::move(compact);
        return 0;
    }
    // The entry that a path names (a file or a folder); the root has none.
    virtual int stat_entry(const std::string& path, DosEntry* entry) = 0;
    virtual int free_space(VolumeSpace* space, std::string* message) = 0;
    // The same figures for a new file where it is to go. For a folder ("\"
    // or "\SUB\DEEP"), the free clusters a new file in it could have: 0
    // when the folder can take no new entry (a full root), and, for folders
    // of the path that are not there yet, the clusters that making them
    // takes first (0 when they cannot be made). With no folder (an empty
    // dir), the drive's free clusters, whatever slots its root has left: the
    // most any new file could have. By default the figures of free_space.
    virtual int free_space_for(const std::string& dir, VolumeSpace* space, std::string* message) {
        (void)dir;
        return free_space(space, message);
    }
    // The size of the blank diskette that this drive makes or formats (a
    // changer's blanks, the format DOTHEWORK gives an image), told without
    // reading or making any diskette; null for a volume that has none (a
    // host folder).
    virtual const DisketteFormat* blank_format() const { return nullptr; }
    // The volume label (empty for none) and the serial number (0 for none).
    virtual int label(std::string* label, std::uint32_t* serial) = 0;
    // The serial number that tells this medium from another (get media ID):
    // by default the one label gives.
    virtual int media_id(std::uint32_t* serial) {
        std::string ignored;
        return label(&ignored, serial);
    }

    // The file's bytes as a host file to read.
    virtual int open_for_reading(const std::string& path, HostFile* file, std::string* message) = 0;
    // Streams the file's bytes, in order, to a host descriptor (a file, a
    // pipe, the null device), with no temporary copy: an image sends each
    // run of consecutive clusters straight from the image. By default they
    // come from the host file open_for_reading gives. dos_access_denied when
    // the file cannot be opened, dos_general_failure when a read or write
    // fails (*write_failed then tells whether it was the output's).
    virtual int read_file(const std::string& path, int out_fd, bool* write_failed,
                          std::string* message);
    // Stores the host file's bytes (or the range of them the source names) as
    // the file `name` in folder `dir`, whole or
    // not at all: written aside and renamed into place, replacing a file of
    // that DOS name. host_name is the name to give it on a host folder (the
    // source's own host name); an image uses the 8.3 name. mtime is kept.
    // Refused with dos_insufficient_space, and nothing left behind, when the
    // bytes do not fit; with dos_access_denied ("Access denied"), the file
    // left as it is, when the file of that name is read-only, hidden or
    // system; with dos_general_failure and "File changed while being read",
    // nothing stored, when the source changes while it is read (its size or
    // time, or the file its path names; for a range, also when the file no
    // longer holds it). A diskette's record takes the file's lines in the
    // same step, under the image's lock; a record that cannot take them
    // (damaged, another diskette's, not writable) refuses the store before
    // the diskette changes.
    virtual int store_file(const std::string& dir, const std::string& name,
                           const std::string& host_name, const StoreSource& source,
                           std::int64_t mtime, const StoreRecord& record, std::string* message) = 0;
    // The same, with nothing known of where the bytes came from.
    int store_file(const std::string& dir, const std::string& name, const std::string& host_name,
                   const StoreSource& source, std::int64_t mtime, std::string* message) {
        return store_file(dir, name, host_name, source, mtime, StoreRecord(), message);
    }
    // Removes a file; a diskette's record drops its lines in the same step.
    virtual int remove_file(const std::string& path, std::string* message) = 0;
    // Gives the file or folder at path the 8.3 name new_name in its folder
    // (under that name on a host folder too); a diskette's record renames
    // its lines in the same step. dos_file_exists ("Duplicate file name or
    // file not found") when another entry has the name or would take it,
    // dos_file_not_found when path names nothing.
    virtual int rename_entry(const std::string& path, const std::string& new_name,
                             std::string* message) = 0;
    // Makes the folder at path, in a folder that is there (on a host folder
    // under its DOS name). dos_access_denied ("Unable to create directory")
    // when the name is taken or is no 8.3 name, dos_insufficient_space when
    // no cluster or directory slot is left. A record has no line for a
    // folder, so it is left as it is.
    virtual int make_directory(const std::string& path, std::string* message) = 0;
    // Removes the folder at path when it holds nothing. dos_path_not_found
    // when path names no folder, dos_access_denied when it holds anything
    // (hidden files too) or may not be removed. An empty folder has no lines
    // in a record, so the record is left as it is.
    virtual int remove_directory(const std::string& path, std::string* message) = 0;
    // Sets the read-only, hidden, system and archive bits (0x27) of the
    // entry at path to those of attributes; the folder and label bits stay.
    // A volume that cannot keep a bit as asked refuses with
    // dos_access_denied and says why, changing nothing.
    virtual int set_attributes(const std::string& path, unsigned char attributes,
                               std::string* message) = 0;

    // Checks the file system (CHKDSK): 0 when clean, else dos_general_failure
    // with what was found in *report; repair asks for the faults to be mended,
    // and a diskette's record then drops the lines of files that the repair
    // removed or changed. A host folder has nothing to check and reports clean.
    virtual int check_file_system(bool repair, std::string* report) = 0;

    // The host folder behind a volume folder, for a host-folder volume only
    // (the current directory of the process lives there). Empty otherwise.
    virtual std::string host_path(const std::string& dir) = 0;
    // The DOS path inside this volume of a host path, or false when the host
    // path is not inside it. For a host-folder volume only.
    virtual bool dos_path_of_host(const std::string& host_path, std::string* dos_path) = 0;

    // Forgets any listings kept to speed up searches, so that changes made
    // by other processes (a command that ran) are seen. Nothing by default.
    virtual void discard_cache() {}
    // The drive's current directory is now dir: a volume may keep where it
    // is, even after discard_cache, as the start of the paths below it.
    virtual void note_current_directory(const std::string& dir) { (void)dir; }
};
