// Independent looks at the diskette images a whole run left, for the
// whole-run tests: the checking tools (fsck.fat, mtools, unzip) run as
// programs, and the images of a changer folder listed.
#pragma once

#include <string>
#include <vector>

// Runs a checking tool with an argument vector: its exit status and what it
// wrote (standard error too). mtools read no configuration of the user's and
// check the allocation table as they do for a user (no MTOOLS_SKIP_CHECK);
// fsck.fat is found in the sbin folders too.
int run_checking_tool(const std::vector<std::string>& argv, std::string* output);
// The lines of a tool's (or the program's) output that are not empty.
std::vector<std::string> lines_of(const std::string& text);
// The DISKnnn.IMG files of a changer folder, in number order, as full paths.
std::vector<std::string> changer_images(const std::string& folder);
// The names in the root of an image (mdir -b), or none when it cannot be read.
std::vector<std::string> image_root_names(const std::string& image);
// Every file of an image with its folders (mdir -/ -b): "SUB/DEEP/NAME", a
// file of the root by its name alone; folders themselves are left out.
std::vector<std::string> image_file_paths(const std::string& image);
// A file's bytes on an image (mtype); false when it cannot be read.
bool image_file_bytes(const std::string& image, const std::string& name, std::string* bytes);
// fsck.fat -n finds nothing; *report gets what it printed.
bool image_clean(const std::string& image, std::string* report);
// Waits until no process of the group is left (a command the program
// started may outlive it for its last few writes); false after timeout_ms.
bool wait_for_process_group(int group, int timeout_ms);
