// The source scan: the walk of every folder below the start folder into
// dir_list, and the file searches that fill file_list.
#pragma once

// Records in dir_list every folder at any depth below directory whose
// attribute byte is exactly 0x10 and whose name does not begin with a dot.
void scan_subdirectories(const char* directory, const char* pattern);
// Catalogues the files of directory\subdirectory (subdirectory may be empty)
// that match pattern and that the attribute rule admits.
void collect_directory_files(const char* directory, const char* subdirectory, const char* pattern);
// Runs collect_directory_files for every entry of dir_list, from its head.
void collect_subdirectory_files(const char* pattern);
// The attribute rule: 1 when a match with this attribute byte is catalogued.
int admits_attribute(unsigned char attribute);
