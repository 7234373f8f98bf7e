// The check a command makes of what it was given before it acts: the
// switches it takes and how many names, the first fault said in DOS's words.
#pragma once

#include <cstddef>
#include <limits>

#include "commands/arguments.h"
#include "commands/session.h"

constexpr std::size_t any_number_of_names = std::numeric_limits<std::size_t>::max();

// 0 when every switch given is one of switches ("/F /V": blank-separated,
// upper case; null lets any through) and there are least_names to
// most_names names. Otherwise says the first fault and returns non-zero:
// "Invalid switch - /X", then "Required parameter missing" or "Too many
// parameters - NAME" (the first name too many), or count_message instead
// of either when one is given.
int check_arguments(Session& session, const CommandArgs& args, const char* switches,
                    std::size_t least_names, std::size_t most_names,
                    const char* count_message = nullptr);
// Whether the switch ("/P", upper case) was given.
bool has_switch(const CommandArgs& args, const char* option);
