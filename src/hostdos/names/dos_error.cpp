// The messages of the DOS error codes, in DOS's own words.
#include "hostdos/names/dos_error.h"

const char* dos_error_message(int code) {
    switch (code) {
        case dos_ok:
            return "No error";
        case dos_file_not_found:
            return "File not found";
        case dos_path_not_found:
            return "Path not found";
        case dos_access_denied:
            return "Access denied";
        case dos_invalid_drive:
            return invalid_drive_message;
        case dos_no_more_files:
            return "No more files";
        case dos_write_protected:
            return "Write protect error";
        case dos_not_ready:
            return "Not ready";
        case dos_drive_busy:
            return "Not ready: diskette busy";
        case dos_file_exists:
            return "File exists";
        case dos_insufficient_space:
            return "Insufficient disk space";
        default:
            return "General failure";
    }
}
