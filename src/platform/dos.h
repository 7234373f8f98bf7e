// DOS file and command services: the directory search, drives, free space,
// the current directory, the program search, the command interpreter and the
// end of the process. Results follow DOS: 0 is success, non-zero a failure.
// Drives are numbered from 1 for A.
#pragma once

#include <cstddef>
#include <cstdint>

// Attribute bits of a directory entry.
enum : unsigned char {
    attr_read_only = 0x01,
    attr_hidden = 0x02,
    attr_system = 0x04,
    attr_volume_label = 0x08,
    attr_directory = 0x10,
    attr_archive = 0x20,
};

// What a search of a folder by a pattern reports of an entry that DOS has
// nothing like, in FindRecord's host_kind: a link to a folder, a link whose
// target is gone (both reported as system entries, never followed), and a
// diskette changer's folder or an image or record in it (reported as they
// are). Anything else is plain.
enum : unsigned char {
    host_plain = 0,
    host_folder_link = 1,
    host_broken_link = 2,
    host_changer_part = 3,
};

// The result record of a directory search. The platform keeps the search's
// continuation in search_state and fills the other fields with each match, so
// several searches may be open at once, one per record, and the pattern need
// not outlive find_first. Sizes are 64-bit on this host, and a host file may
// be one that this user cannot read, which DOS files never are: unreadable
// says so, so that such a file is named instead of counted as copyable; and
// host_kind tells the entries of the host that DOS has nothing like.
struct FindRecord {
    unsigned char search_state[21];
    unsigned char attribute;
    std::uint16_t time;
    std::uint16_t date;
    std::int64_t size;
    char name[13];             // 8.3, upper case, zero-terminated
    unsigned char unreadable;  // 1 when the file cannot be opened for reading
    unsigned char host_kind;   // host_plain, host_folder_link, ...
};

// The figures of INT 21h function 36h, widened so that a large host volume is
// reported exactly to the cluster.
struct DiskFreeSpace {
    std::uint64_t total_clusters;
    std::uint64_t available_clusters;
    std::uint32_t sectors_per_cluster;
    std::uint32_t bytes_per_sector;
};

constexpr int dos_path_capacity = 128;

// Starts a search; ? and * are allowed in the pattern's last part.
// Returns 0 and the first match, or a DOS error code when nothing matches.
int find_first(const char* pattern, int attribute_mask, FindRecord* record);
// Continues the search of record: 0 and the next match, or non-zero.
int find_next(FindRecord* record);

int get_current_drive();
// Makes the drive current if DOS accepts it; otherwise nothing changes.
void select_drive(int drive);
// 0 and the figures, or non-zero when the drive is rejected or unreadable.
int get_disk_free_space(int drive, DiskFreeSpace* space);
// The same figures for the room a new file has where it is to go, on the
// drive the path names. For a drive alone ("A:"), available_clusters is the
// drive's free clusters, whatever slots its root directory has left. For a
// folder ("A:\", "A:\SUB\DEEP\", or below the drive's current folder), it
// is what a new file in that folder could have: 0 when the folder can take
// no new entry (a full root); for folders of the path that are not there
// yet, less a cluster for each and what the first one's slot takes (0 when
// they cannot be made); and less a cluster when the folder must grow to
// take the entry. Non-zero as get_disk_free_space, and get_drive_failure
// then says why. get_disk_free_space keeps its meaning: 0 available
// whenever the root is full.
int get_folder_free_space(const char* path, DiskFreeSpace* space);
// Why the last free-space query of the drive (get_disk_free_space) failed,
// as DOS's critical-error handler words it ("General failure reading drive
// B") and then, on a line of its own, what the platform knows of it (the
// image named, and what is wrong with it). Every line ends with "\n"; a
// text longer than the capacity is cut at its end. 0 and the text, or
// non-zero when that query did not fail or nothing is known of it.
constexpr std::size_t drive_failure_capacity = 512;
int get_drive_failure(int drive, char (&text)[drive_failure_capacity]);
// The current drive's letter, a colon, a backslash and its current
// directory (C:\WORK\DOCS; at a root, C:\). Non-zero when it does not fit.
int get_current_directory(char (&buffer)[dos_path_capacity]);
// Changes the current directory of the path's drive, never the current drive.
int change_directory(const char* path);
// Looks for a file of exactly this name in the current directory, then along
// PATH. 0 and its full path in found, or non-zero when there is none.
int search_program(const char* name, char (&found)[dos_path_capacity]);
// The volume serial number of the medium in the drive (INT 21h function
// 6900h, get media ID): 0 and the serial, or non-zero when the drive is
// rejected or its medium cannot be read.
int get_media_id(int drive, std::uint32_t* serial);
// The true name of a path (INT 21h function 60h): the full path of the folder
// or file it names, in one canonical form whatever drive it was given on, so
// that two drives showing the same folder give the same text. Non-zero when
// the path does not resolve or its true name would not fit.
int get_true_name(const char* path, char (&true_name)[dos_path_capacity]);
// What the diskette in the drive is called on this host, for the user: the
// image in a changer's drive (DISK007.IMG), a single image's file name, a
// host folder's name. 0 and the name, or non-zero when it cannot be told. A
// longer name is cut at its end.
constexpr std::size_t diskette_name_capacity = 64;
int get_diskette_name(int drive, char (&name)[diskette_name_capacity]);
// What the drive holds: a host folder, a single diskette image, or a
// changer, which puts a blank diskette in when dothework files the one in
// it away. 0 and the kind, or non-zero for a drive DOS rejects.
enum : int { drive_holds_folder = 0, drive_holds_image = 1, drive_holds_changer = 2 };
int get_drive_kind(int drive, int* kind);
// The layout of a blank diskette of the drive, as the drive makes or
// formats one (a changer's next blank, the format dothework gives an
// image), told without reading or making any diskette: the bytes of a
// cluster, its clusters, the entries its root directory holds, and whether
// a volume label takes one of them. 0 and the layout, or non-zero for a
// drive DOS rejects or one that holds no diskette (a host folder).
struct BlankDiskette {
    std::int64_t cluster_bytes;
    std::int64_t clusters;
    int root_entries;
    int label_takes_entry;  // 1 when a blank diskette has a volume label
};
int get_blank_diskette(int drive, BlankDiskette* blank);
// Where a file is already on the stack of diskettes of a changer's drive,
// as the records beside its images say: the diskette's number in the stack,
// its image's name and its serial number.
struct StackPlace {
    int number;
    std::uint32_t serial;
    char name[diskette_name_capacity];
};
// A piece of a file: piece number (from 1) of count, its first byte at
// offset in the file, its bytes.
struct StackPiece {
    int number;
    int count;
    std::int64_t offset;
    std::int64_t size;
};
// Whether a diskette of the stack in the changer of the drive holds the
// file at path (a full DOS path on a host folder drive, C:\WORK\R.TXT) as
// it is now, copied by a run started in start_dir: a record lists it, or
// the same piece of it when piece is given, with the file's size and its
// modification time, the same as the file has now and as time and date
// give it (what the directory search reported; a file changed since is
// not the one catalogued). The records are read once, at the first
// question. 0 and the first such diskette, or non-zero when none holds it
// or the drive is no changer.
int find_on_stack(int drive, const char* start_dir, const char* path, std::int64_t size,
                  std::uint16_t time, std::uint16_t date, const StackPiece* piece,
                  StackPlace* where);
// Sets a variable in the environment of the commands run from now on (on
// DOS, the program's own environment, which EXEC hands on); an empty value
// removes it. 0, or non-zero when it cannot be set.
int set_environment_variable(const char* name, const char* value);
// Runs the line through the interpreter named by COMSPEC and waits for it.
// The command's exit status as the interpreter passes it on (the errorlevel
// of its line; 128 + N when signal N ended it), or -1 when nothing ran.
int run_command(const char* line);
// Memory for a catalogue entry (INT 21h function 48h); null when none can be
// had. release_memory (function 49h) gives it back.
void* allocate_memory(std::size_t bytes);
void release_memory(void* block);
// Writes out pending output and ends the process with the status.
[[noreturn]] void end_process(int status);
