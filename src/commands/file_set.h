// A path as typed ("A:", "*.TXT", "C:\WORK\REPORT.TXT") turned into the
// entries it names: the drive, the folder inside its volume, the pattern,
// and the matching entries in directory order. A text that names a folder
// or a drive stands for every file in it.
#pragma once

#include <string>
#include <vector>

#include "hostdos/volumes/volume.h"

struct Session;

struct FileSet {
    int drive = 0;
    Volume* volume = nullptr;
    std::string dir;      // "\" or "\WORK"
    std::string pattern;  // "*.TXT"; "*.*" for a folder
    std::vector<DosEntry> entries;
};

enum class SetRule {
    Files,       // plain files only: no folders, labels, hidden or system files
    NamedFiles,  // as Files, but one name without wildcards is taken hidden or system too
    DirListing,  // what DIR shows: files and folders, dot entries included; X means X.*
};

// Non-zero, with the message to print, when the drive or a folder of the
// path does not exist. No match is no error: the set is empty.
int expand_file_set(Session& session, const std::string& text, SetRule rule, FileSet* set,
                    std::string* message);

std::string join_dos_path(const std::string& dir, const std::string& name);
// "A:\SUB\REPORT.TXT"; "A:\SUB" when name is empty.
std::string drive_path_text(int drive, const std::string& dir, const std::string& name);
// True when the pattern matches every name a folder can hold ("*.*").
bool names_whole_folder(const std::string& pattern);
// Whether folder ("\SUB") is the drive's current directory (current, as
// DosWorld::current_directory gives it) or a folder above it.
bool holds_current_directory(const std::string& current, const std::string& folder);
bool dos_name_matches(const std::string& pattern, const std::string& dos_name);
// A target name with wildcards takes each '?' and '*' from the source name,
// field by field, as COPY *.TXT *.BAK and REN *.TXT *.BAK do.
std::string apply_name_template(const std::string& templ, const std::string& name);
// The last part of a path as typed, case kept: "c:\work\Report.txt" gives "Report.txt".
std::string last_part_as_typed(const std::string& text);
