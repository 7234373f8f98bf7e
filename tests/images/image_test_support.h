// Helpers for the image tests: a temporary folder removed at the end, host
// files with chosen bytes, blank images, and independent looks at an image
// through fsck.fat and mtools rather than through the code under test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "file_io.h"
#include "temp_folder.h"

// A temporary folder that fails the test when it cannot be made.
struct ScratchFolder : TempFolder {
    ScratchFolder();
};

// Bytes that differ from file to file: a pattern seeded by `seed`.
std::string pattern_bytes(std::size_t size, unsigned seed);
// Writes a host file, failing the test when it cannot be written whole.
void write_host_file(const std::string& path, const std::string& bytes);

// A blank 1.44 MB diskette image made by mformat alone.
void make_test_diskette(const std::string& path, const std::string& label = std::string());
// Sets the allocation table entry of a cluster in both tables of the bytes
// of a 1.44 MB image (FAT12, at sectors 1 and 10), as damage or a change
// cut short would leave it.
void set_fat12_entry(std::string* image_bytes, std::uint32_t cluster, std::uint32_t value);
// Runs an mtools command on an image ("mcopy", "-i", image, ...): its exit status.
int mtools(const std::vector<std::string>& argv, std::string* output = nullptr);
// mdir -/ of the whole image as a user runs it, with the check of the
// allocation table that MTOOLS_SKIP_CHECK turns off: true when it reads
// the image; *output gets what it printed.
bool mdir_reads_plainly(const std::string& image, std::string* output = nullptr);
// fsck.fat -n: true when the image is clean; *report gets what it printed.
bool fsck_clean(const std::string& image, std::string* report = nullptr);
// Used clusters from fsck.fat's "N files, used/total clusters" line; -1 if absent.
long fsck_used_clusters(const std::string& image);
// The 32-byte slots of the root directory of a 1.44 MB image, read raw.
std::vector<std::string> raw_root_slots(const std::string& image);
// fsck.fat -n finds nothing, or nothing but lost clusters (clusters marked
// used that no file holds, which fsck.fat -a reclaims); *report gets what it printed.
bool fsck_clean_but_lost_clusters(const std::string& image, std::string* report = nullptr);
// Every file and folder of an image as mtools sees it, under their 8.3
// names: "\\SUB\\A.TXT" -> its bytes (mtype), "\\SUB\\" -> "<DIR>" for a folder.
using ImageTree = std::map<std::string, std::string>;
ImageTree image_files(const std::string& image);
// The attribute letters mattrib shows for a file ("A", "A  HR", ...).
std::string mattrib_letters(const std::string& image, const std::string& dos_path);
