// The check a user makes after a run (the tools themselves are run through
// diskette_checks.h): every image of the changer clean
// under fsck.fat -n, and every catalogued file on exactly one diskette,
// byte for byte, or still counted as left. What the run should have
// catalogued is worked out from the source tree through the DOS world, as
// the scan sees it; what the diskettes hold is read back with mtools (and
// unzip for archives), independently of the program.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// A file as it lands on a diskette: plainly under its DOS name, or as a
// member of the archive of its base name, under its DOS path below the
// start folder; under /T in its folder below the start folder.
struct LandedFile {
    std::string name;    // the DOS name on the diskette (the archive's, under /Z), under /T
                         // after its folders ("SUB/DEEP/NAME")
    std::string member;  // empty for a plain copy
    std::string bytes;
    std::string host_path;  // where it came from (empty for what a diskette holds)
};

// The files a run in start with these options catalogues (trees: /T); the
// host paths in unreadable are left out, as a run by a user who cannot read
// them does.
std::vector<LandedFile> catalogued_files(const std::filesystem::path& start, bool subfolders,
                                         bool archives,
                                         const std::set<std::string>& unreadable = {},
                                         bool trees = false);

struct DisketteCheck {
    int images = 0;
    int unclean_images = 0;
    int on_diskettes = 0;               // catalogued files found intact on exactly one
    int missing = 0;                    // catalogued files on no diskette
    int twice = 0;                      // extra copies of a catalogued file
    int strays = 0;                     // files on a diskette that are no catalogued file
    std::vector<std::string> problems;  // one line each, for a test's message
    std::vector<std::string> found;     // the host paths of the catalogued files found
    // The promise, with left the number of files the run said were left.
    bool holds(int left) const {
        return unclean_images == 0 && twice == 0 && strays == 0 && missing == left;
    }
};

// Reads every DISKnnn.IMG of the changer folder, files in folders too, and
// compares it with the catalogued files.
DisketteCheck check_diskettes(const std::filesystem::path& changer,
                              const std::vector<LandedFile>& catalogued);
