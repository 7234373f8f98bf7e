// The table of the programs in Z: and the lookup by file name.
#include "commands/commands.h"

const char* const bundled_command_names[6] = {"COMMAND.COM", "XCOPY.EXE",     "CHKDSK.EXE",
                                              "PKZIP.EXE",   "DOTHEWORK.EXE", "PIECE.EXE"};

static const CommandFunction bundled_functions[6] = {command_interpreter, xcopy_command,
                                                     chkdsk_command,      pkzip_command,
                                                     dothework_command,   piece_command};

CommandFunction find_bundled_command(const std::string& file_name) {
    std::string upper = dos_upper_text(file_name);
    for (int i = 0; i < 6; ++i) {
        std::string name = bundled_command_names[i];
        if (upper == name || upper == name.substr(0, name.find('.')))
            return bundled_functions[i];
    }
    return nullptr;
}
