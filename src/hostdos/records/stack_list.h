// The list of a stack's diskettes that a changer's folder keeps beside its
// images, STACK.TXT, so that a stack knows itself: the stack's identity,
// made with its first diskette, and each diskette made for it, by its
// number, its image's name and its serial. Each diskette's record names the
// stack and its number too (diskette_record.h), so that dfill-restore given
// some of a stack's diskettes can name those it was not given.
//
// The format, one line each, fields separated by tabs:
//
//   # dfill stack ...                  comments (the first one names the format)
//   stack     20261226T215541Z-1D02-3578   the stack's identity, once
//   diskette  NUMBER NAME SERIAL           diskette NUMBER, made as the image NAME
//                                          of serial SERIAL ("1D02-3578")
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StackDiskette {
    int number = 0;
    std::string name;  // its image's name in the folder: "DISK003.IMG"
    std::uint32_t serial = 0;
};

struct StackList {
    std::string stack;
    std::vector<StackDiskette> diskettes;  // by number
};

// STACK.TXT in the folder.
std::string stack_list_path(const std::string& folder);
// True for the name of a stack's list (STACK.TXT, any case).
bool is_stack_list_name(const std::string& name);
// An identity for a stack whose first diskette has that serial, made now:
// the time in UTC and the serial, "20261226T215541Z-1D02-3578".
std::string new_stack_identity(std::uint32_t first_serial);

// The list's text, and back; false with why for text that is no list.
std::string format_stack_list(const StackList& list);
bool parse_stack_list(const std::string& text, StackList* list, std::string* why);
// The list in a folder; false when there is none, or none that can be read
// (*why then says so, empty when there is none).
bool load_stack_list(const std::string& folder, StackList* list, std::string* why);
// Writes the list atomically (a new file renamed over the old one).
bool save_stack_list(const std::string& folder, const StackList& list, std::string* message);
// The diskette of that number in the list, or null.
const StackDiskette* stack_diskette(const StackList& list, int number);
// The list with the diskette in it, in place of one of its number.
void add_stack_diskette(StackList* list, const StackDiskette& diskette);
