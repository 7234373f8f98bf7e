// The arguments of a command line as DOS commands read them: the tail as
// typed, and its words, split on blanks (and DOS's other separators) with
// each switch cut off on its own ("A:/p" gives "A:" and "/p").
#pragma once

#include <string>
#include <vector>

#include "hostdos/names/dos_names.h"

struct CommandArgs {
    std::string tail;                   // everything after the command word
    std::vector<std::string> words;     // split_words(tail)
    std::vector<std::string> names;     // the words that are no switch
    std::vector<std::string> switches;  // upper case, with their slash: "/P"
};

CommandArgs make_args(const std::string& tail);
std::vector<std::string> split_words(const std::string& tail);
// Words separated by blanks and tabs only, as a host program gets them.
std::vector<std::string> split_blanks(const std::string& text);
bool equals_ignoring_case(const std::string& a, const std::string& b);
// The drive a word such as "a:" designates, 1 for A:; 0 when it is no drive
// letter and colon alone.
int designated_drive(const std::string& word);
