// libzip, loaded when PKZIP first needs it rather than when the program
// starts: the library and what it pulls in (a cryptography library among
// them) would otherwise cost every start of the interpreter and of XCOPY,
// which the system runs twice for every file it copies.
#pragma once

#include <zip.h>

#include <string>

struct ZipLibrary {
    decltype(&::zip_open) open;
    decltype(&::zip_close) close;
    decltype(&::zip_discard) discard;
    decltype(&::zip_name_locate) name_locate;
    decltype(&::zip_source_file) source_file;
    decltype(&::zip_source_free) source_free;
    decltype(&::zip_source_function) source_function;
    decltype(&::zip_file_add) file_add;
    decltype(&::zip_set_file_compression) set_file_compression;
    decltype(&::zip_file_set_mtime) file_set_mtime;
    decltype(&::zip_stat_init) stat_init;
    decltype(&::zip_stat) stat;
    decltype(&::zip_strerror) strerror;
    decltype(&::zip_get_error) get_error;
    decltype(&::zip_error_code_system) error_code_system;
    decltype(&::zip_error_init_with_code) error_init_with_code;
    decltype(&::zip_error_strerror) error_strerror;
    decltype(&::zip_error_fini) error_fini;
};

// The library, loaded on first use; null, with the reason, when it cannot be.
const ZipLibrary* zip_library(std::string* message);
