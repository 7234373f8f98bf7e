// The one process-wide record of the run: the catalogue's list heads, the
// option flags, the shared command-line buffer, the start folder, the scan
// pattern, the total left to copy, the source pattern, the destination and
// the names of the file being copied, plus what the scan had to leave out.
// Every field is zero, null or empty at start.
#pragma once

#include <cstddef>
#include <cstdint>

struct CatalogEntry;
struct PiecedFile;
struct FileIndexLeaf;
struct FileIndexInner;

constexpr std::size_t path_capacity = 128;     // paths and patterns: 127 characters
constexpr std::size_t argument_capacity = 50;  // source_spec and dest: 49 characters
constexpr std::size_t split_name_capacity = 25;
constexpr std::size_t dos_name_length = 12;  // an 8.3 name
constexpr std::size_t base_name_length = 8;
constexpr std::size_t program_name_capacity = 33;  // the name the program was run as

// Where a copy is found on the destination: the destination, under /T the
// file's folder below the start folder (never longer than a dir_path) and a
// backslash, then its name or BASE.ZIP.
constexpr std::size_t target_name_capacity =
    (argument_capacity - 1) + (path_capacity - 1) + 1 + dos_name_length + 1;

// command_line must hold the longest command the copy can build, the archive
// command "pkzip -a " archive "  " dir_path "\" name " ", the archive named
// as its target is, so that no command is ever cut.
constexpr std::size_t command_line_capacity = (sizeof("pkzip -a ") - 1) +
                                              (target_name_capacity - 1) + (sizeof("  ") - 1) +
                                              (path_capacity - 1) + 1 + dos_name_length + 1 + 1;
static_assert(command_line_capacity == 342, "the archive command at its longest");

// What the scan could not catalogue: a path or pattern that would not fit
// its 128-character text, a folder that cannot be listed, a file that cannot
// be read, a folder or file for which no memory could be had, a link to a
// folder (never followed), a link whose target is gone, and a diskette
// changer's folder or an image or record in one. The longest such text is
// a file search pattern: folder, backslash, subfolder name, backslash,
// source pattern.
constexpr int left_out_kept_capacity = 16;
constexpr std::size_t left_out_text_capacity =
    (path_capacity - 1) + 1 + dos_name_length + 1 + (argument_capacity - 1) + 1;
enum LeftOutReason : int {
    TooLong = 0,
    Unreadable = 1,
    NoMemory = 2,
    FolderLink = 3,
    BrokenLink = 4,
    ChangerPart = 5,
};

// The archives this run made on the diskette in the drive, so that a file
// joins an archive only when this run made it there: of its base name, and
// under /T in its folder. A 1.44 MB diskette has room for at most 2,847.
constexpr int archive_table_capacity = 4096;

// The diskettes this run copied files to, by serial, each with its name and
// how many of its files and bytes are there now; the first ones are kept,
// every one counted.
constexpr int run_diskettes_capacity = 1024;
constexpr std::size_t run_diskette_name_capacity = 64;
struct RunDiskette {
    std::uint32_t serial;
    int files;
    std::int64_t bytes;
    char name[run_diskette_name_capacity];
};

// The size index beside file_list (catalog/file_index.cpp): the root of its
// tree, the nodes kept ready so that an addition never runs out of memory
// half way, and the running count and total of the files left.
constexpr int file_index_most_levels = 16;  // far more than 2^31 sizes can need
struct FileIndexRoot {
    void* root;  // a leaf when height is 0; null while the index is empty
    int height;  // inner levels above the leaves
    FileIndexLeaf* spare_leaf;
    FileIndexInner* spare_inner[file_index_most_levels + 1];
    int spare_inners;
    std::size_t bytes;
    int left_count;
    std::int64_t left_bytes;
};

struct ProgramState {
    char program_name[program_name_capacity];  // for the usage text; "dfill" when unknown
    CatalogEntry* dir_list;                    // folders found, newest first
    CatalogEntry* file_list;                   // files found, largest first
    int include_subdirs;                       // 1 with /S
    int use_pkzip;                             // 1 with /Z and PKZIP found
    int unattended;    // 1 with /A: diskettes filled one after another, no key asked
    int keep_trees;    // 1 with /T: each file in its folder on the diskette
    int in_pieces;     // 1 with /L: files larger than a diskette in pieces
    int resume_stack;  // 1 with /R: the files a changer already holds count as copied
    int plan_only;     // 1 with --plan: the diskettes shown, nothing written
    char command_line[command_line_capacity];
    char start_dir[path_capacity];
    char scan_path[path_capacity];
    std::int64_t remaining_bytes;
    char source_spec[argument_capacity];
    char dest[argument_capacity];
    char split_name[split_name_capacity];
    char target_name[target_name_capacity];

    int left_out_count;  // every path left out, kept or not
    char left_out[left_out_kept_capacity][left_out_text_capacity];
    int left_out_reason[left_out_kept_capacity];  // a LeftOutReason

    // The fill loop's memory of the diskette in the drive: its serial
    // number, the archives made on it (a hashed set of them, each by the
    // first file this run put in it, empty slots null) and how many files
    // wait PassedOver in the fill under way.
    std::uint32_t diskette_serial;
    int archive_count;
    const CatalogEntry* archive_files[archive_table_capacity];
    int passed_over_count;
    int interpreter_failure_shown;  // said once in the fill under way

    // What the destination's last free-space reading told of a blank
    // diskette there: its bytes (all its clusters) and a cluster's bytes;
    // 0 while no reading has succeeded.
    std::int64_t blank_bytes;
    std::int64_t cluster_bytes;

    // What /R found already on the stack in the drive before the run: the
    // whole files it counts as copied, the pieces of files in pieces and
    // how many files those are of, their bytes, and the first and last
    // diskettes (by number in the stack) that hold them.
    int resumed_files;
    int resumed_pieces;
    int resumed_pieced_files;
    std::int64_t resumed_bytes;
    int resumed_first_number;
    int resumed_last_number;
    char resumed_first[run_diskette_name_capacity];
    char resumed_last[run_diskette_name_capacity];

    int run_diskette_count;  // every diskette copied to, kept or not
    int run_diskette_last;   // the one copied to last, looked at first
    RunDiskette run_diskettes[run_diskettes_capacity];

    FileIndexRoot file_index;

    // With /L, the files catalogued in pieces (newest first), and how many
    // of their pieces are left beyond one a file: a file in pieces counts
    // once among the files left while any piece of it is.
    PiecedFile* pieced_files;
    int extra_pieces_left;
};

extern ProgramState program_state;
