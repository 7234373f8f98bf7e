// The check a user makes of a run with files in pieces, which no look at
// one diskette can make: dfill-restore given every image of the changer,
// and the tree it gives back compared with the source, byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct RestoreCheck {
    int status = -1;                    // dfill-restore's exit status
    std::string output;                 // what it said
    int restored = 0;                   // files given back
    int identical = 0;                  // of them, byte for byte as their source
    std::vector<std::string> problems;  // a line for each file other, extra or not given back
    bool holds() const { return status == 0 && problems.empty() && identical == restored; }
};

// Restores the changer's stack into target (made by dfill-restore) and
// compares every file given back with the source's file of its path. With
// every_file, each file below source must be given back too; without, a
// tree whose scan leaves some out (hidden folders, links to folders) is
// judged by the count of files identical alone.
RestoreCheck restore_and_compare(const std::filesystem::path& changer,
                                 const std::filesystem::path& source,
                                 const std::filesystem::path& target, bool every_file = true);
