// The diskettes of a stack that dfill-restore was not given: each record of
// a changer's diskette names its stack and its number there, and the list
// of the stack beside its images names them all. A stack whose list is not
// beside any of the diskettes given is known only as far as the highest
// number given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "restore/restore_sources.h"

struct DisketteNotGiven {
    std::string stack;
    int number = 0;
    std::string name;          // its image's name; empty when no list names it
    std::uint32_t serial = 0;  // 0 when no list names it
};

struct StackCheck {
    std::vector<DisketteNotGiven> not_given;  // by stack, then number
    // The stacks without a list, each with the highest number given.
    std::vector<std::pair<std::string, int>> unlisted;
};

// The diskettes of the stacks the given ones belong to that are not among
// them. The lists are looked for in the folders the sources name: a folder
// given, or the folder an image lies in. A record without a stack line (one
// written before stacks were known) belongs to the stack whose list names
// its serial, if any.
StackCheck check_stacks(const std::vector<Diskette>& diskettes,
                        const std::vector<std::string>& sources);
