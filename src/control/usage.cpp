// The usage text: the program under the name it was run as, each option on
// a line of its own, and an example that works as typed into a POSIX shell
// (the pattern quoted, so that the shell does not expand it).
#include "control/usage.h"

#include <cstring>

#include "platform/console.h"
#include "state/program_state.h"

#ifndef DFILL_VERSION
#define DFILL_VERSION "unknown"
#endif

namespace {

const char* program_name() {
    return program_state.program_name[0] != '\0' ? program_state.program_name : "dfill";
}

}  // namespace

void note_program_name(const char* argument0) {
    if (argument0 == nullptr)
        return;
    const char* name = argument0;
    for (const char* p = argument0; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    if (*name != '\0' && std::strlen(name) < program_name_capacity)
        std::memcpy(program_state.program_name, name, std::strlen(name) + 1);
}

void print_usage() {
    print_text("DFILL:  a diskette optimizer\n");
    print_text("----------------------------\n");
    print_text("usage:  %s  [spec] [dest] {options}\n\n", program_name());
    print_text("              spec = source file specification\n");
    print_text("              dest = destination drive\n");
    print_text("              options\n");
    print_text("                     /S = include subdirectories\n");
    print_text("                     /Z = use PKZIP where appropriate\n");
    print_text("                     /A = fill diskette after diskette, unattended\n");
    print_text("                     /T = keep each file in its folder on the diskette\n");
    print_text("                     /L = copy files larger than a diskette in pieces\n");
    print_text("                     /R = resume the stack of diskettes in the changer\n");
    print_text("                 --plan = show the diskettes a run would fill\n\n\n");
    print_text("example:  %s '*.*' a: /S /Z\n", program_name());
}

void print_version() {
    print_text("%s %s\n", program_name(), DFILL_VERSION);
}
