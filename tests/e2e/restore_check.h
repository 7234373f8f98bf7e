// The check a user makes of a run with files in pieces, which no look at
// one diskette can make: dfill-restore given every image of the changer,
// and the tree it gives back compared with the source, file for file and
// byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct RestoreCheck {
    int status = -1;     // dfill-restore's exit status
    std::string output;  // what it said
    int source_files = 0;
    int identical = 0;                  // source files given back byte for byte
    std::vector<std::string> problems;  // a line for each file missing, other or extra
    bool holds() const { return status == 0 && problems.empty() && identical == source_files; }
};

// Restores the changer's stack into target (made by dfill-restore) and
// compares it with source. Files in skipped are not looked for.
RestoreCheck restore_and_compare(const std::filesystem::path& changer,
                                 const std::filesystem::path& source,
                                 const std::filesystem::path& target,
                                 const std::vector<std::string>& skipped = {});
