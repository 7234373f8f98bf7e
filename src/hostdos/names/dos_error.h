// DOS error codes as INT 21h reports them, and their messages in DOS's words.
#pragma once

enum DosError : int {
    dos_ok = 0,
    dos_file_not_found = 2,
    dos_path_not_found = 3,
    dos_access_denied = 5,
    dos_invalid_drive = 15,
    dos_no_more_files = 18,
    dos_write_protected = 19,
    dos_not_ready = 21,
    dos_general_failure = 31,
    dos_drive_busy = 32,  // DOS's sharing violation: another program holds the diskette
    dos_file_exists = 80,
    dos_insufficient_space = 112,  // disk full
};

// The message of a drive letter that stands for no drive; the bundled
// commands say it too.
constexpr const char* invalid_drive_message = "Invalid drive";

// "File not found", "Path not found", "Access denied", "Invalid drive",
// "Insufficient disk space", ...
const char* dos_error_message(int code);
