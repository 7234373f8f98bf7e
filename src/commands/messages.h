// The texts the bundled commands print, in the words of their DOS
// originals, kept in one place so that every command says a thing alike.
#pragma once

#include "hostdos/host/source_changes.h"
#include "hostdos/names/dos_error.h"

namespace msg {
constexpr const char* bad_command = "Bad command or file name";
constexpr const char* press_any_key = "Press any key to continue . . .";
constexpr const char* file_not_found = "File not found";
constexpr const char* insufficient_space = "Insufficient disk space";
constexpr const char* onto_itself = "File cannot be copied onto itself";
constexpr const char* invalid_drive = invalid_drive_message;
constexpr const char* invalid_directory = "Invalid directory";
constexpr const char* invalid_path = "Invalid path";
constexpr const char* invalid_switch = "Invalid switch";
constexpr const char* invalid_parameter = "Invalid parameter";
constexpr const char* too_many_parameters = "Too many parameters";
constexpr const char* invalid_parameter_count = "Invalid number of parameters";
constexpr const char* required_parameter_missing = "Required parameter missing";
constexpr const char* access_denied = "Access denied";
constexpr const char* file_creation_error = "File creation error";
constexpr const char* read_error = "Read fault error reading";
constexpr const char* file_changed = file_changed_message;
constexpr const char* all_files_deleted = "All files in directory will be deleted!";
constexpr const char* are_you_sure = "Are you sure (Y/N)?";
constexpr const char* reading_source = "Reading source file(s)...";
constexpr const char* syntax_error = "Syntax error";
constexpr const char* duplicate_name = "Duplicate file name or file not found";
constexpr const char* unable_to_create_directory = "Unable to create directory";
constexpr const char* unable_to_remove_directory =
    "Invalid path, not directory, or directory not empty";
constexpr const char* remove_current_directory = "Attempt to remove current directory";
constexpr const char* no_host_folder_format = "cannot prepare a host folder as a diskette";
}  // namespace msg
