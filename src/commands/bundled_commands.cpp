// The table of the programs in Z: and the lookup by file name.
#include "commands/commands.h"

const char* const bundled_command_names[7] = {"COMMAND.COM", "XCOPY.EXE",     "CHKDSK.EXE",
                                              "PKZIP.EXE",   "DOTHEWORK.EXE", "ATTRIB.EXE",
                                              "PIECE.EXE"};

static const CommandFunction bundled_functions[7] = {
    command_interpreter, xcopy_command,  chkdsk_command, pkzip_command,
    dothework_command,   attrib_command, piece_command};

CommandFunction find_bundled_command(const std::string& file_name) {
    std::string upper = dos_upper_text(file_name);
    for (std::size_t i = 0; i < sizeof bundled_functions / sizeof bundled_functions[0]; ++i) {
        std::string name = bundled_command_names[i];
        if (upper == name || upper == name.substr(0, name.find('.')))
            return bundled_functions[i];
    }
    return nullptr;
}
