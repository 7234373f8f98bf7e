// XCOPY SOURCE [DESTINATION] [/S [/E]]: the files matching SOURCE copied to
// a drive (its current folder), a folder or a file name, each stored whole
// or not at all with its time kept. A destination that ends in a backslash
// (A:SUB\DEEP\) is a folder, made with the folders above it when they are
// missing. With /S the files of the folders below SOURCE's folder go to the
// same folders below the destination, made as the files need them, so that
// folders without a file are left out; /E makes those too. Hidden and
// system files and folders are passed over, as DOS's XCOPY passes them.
// Exit codes as DOS's: 0 copied, 1 nothing found, 4 bad parameters, no room
// or a cyclic copy, 5 a write failed.
#include <stdlib.h>

#include "commands/argument_check.h"
#include "commands/commands.h"
#include "commands/dos_format.h"
#include "commands/file_set.h"
#include "commands/file_transfer.h"
#include "commands/messages.h"
#include "commands/record_origin.h"
#include "commands/target_folders.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_paths.h"
#include "hostdos/names/wildcard.h"
#include "hostdos/world/dos_world.h"

namespace {

enum XcopyExit {
    xcopy_copied = 0,
    xcopy_none_found = 1,
    xcopy_bad_start = 4,
    xcopy_write_error = 5
};

void print_count(int copied) {
    print_line(format("%9d File(s) copied", copied));
}

// A file to copy: its folder on the source, and the folder below the
// source's top folder that it lies in ("", "SUB\DEEP"), which it takes below
// the destination too.
struct SourceFile {
    std::string dir;
    std::string below;
    DosEntry entry;
};

// What XCOPY walks: the files to copy in the order it copies them, and with
// /S the folders below the top one ("SUB", "SUB\DEEP"), for /E.
struct SourceTree {
    std::vector<SourceFile> files;
    std::vector<std::string> folders;
};

bool is_walked_folder(const DosEntry& entry) {
    return (entry.attribute & dos_attr_directory) &&
           !(entry.attribute & (dos_attr_hidden | dos_attr_system)) && entry.dos_name != "." &&
           entry.dos_name != "..";
}

// The folders below dir, depth first in directory order, each one's files
// (those the pattern matches, no hidden or system one) before the folders
// below it, as DOS's XCOPY /S goes; dir's own files too when files_too.
void walk_below(Volume* volume, const std::string& dir, const std::string& below,
                const std::string& pattern, bool files_too, SourceTree* tree) {
    std::vector<DosEntry> entries;
    if (volume->list_directory(dir, &entries) != 0)
        return;
    for (const DosEntry& file : entries) {
        if (files_too &&
            !(file.attribute &
              (dos_attr_directory | dos_attr_volume_label | dos_attr_hidden | dos_attr_system)) &&
            dos_name_matches(pattern, file.dos_name))
            tree->files.push_back({dir, below, file});
    }
    for (const DosEntry& entry : entries) {
        if (!is_walked_folder(entry))
            continue;
        std::string folder_below = below.empty() ? entry.dos_name : below + "\\" + entry.dos_name;
        tree->folders.push_back(folder_below);
        walk_below(volume, join_dos_path(dir, entry.dos_name), folder_below, pattern, true, tree);
    }
}

// The destination a typed folder ending in a backslash names, whether or not
// it is there yet: its drive and its DOS path. Non-zero when its drive or a
// part of it that must be there is not.
int folder_to_make(DosWorld& world, std::string text, int* drive, std::string* dir) {
    while (text.size() > 1 && text.back() == '\\' && text[text.size() - 2] != ':') text.pop_back();
    ResolvedPath path;
    int rc = world.resolve_for_search(text, &path);
    if (rc != 0)
        return rc;
    if (has_wildcard(path.name))
        return dos_path_not_found;
    *drive = path.drive;
    *dir = path.name.empty()
               ? path.dir
               : join_dos_path(path.dir, template_name(make_name_template(path.name)));
    return 0;
}

// Where the files go: a folder, or one file name for a single source file.
// Non-zero with the message when the destination is unusable.
int find_target(Session& session, const std::string& text, const FileSet& source, std::size_t files,
                FileTarget* target, std::string* file_name, std::string* host_name,
                std::string* message) {
    DosWorld& world = *session.world;
    ResolvedPath path;
    std::string typed = text.empty() ? world.current_directory_text(world.current_drive()) : text;
    bool names_folder = typed.back() == '\\' && typed.size() > 1;
    int rc = names_folder ? folder_to_make(world, typed, &path.drive, &path.dir)
                          : world.resolve(typed, &path);
    if (place_target(world, rc, path, target, file_name, message) != 0)
        return 1;
    target->start = command_start_folder(session);
    if (file_name->empty())
        return 0;
    if (has_wildcard(*file_name) || has_wildcard(source.pattern) || files != 1) {
        *message = msg::invalid_path;
        return 1;
    }
    *host_name = last_part_as_typed(text);
    return 0;
}

// The host folder a folder of a volume is, or would be once made: the host
// folder of the deepest part that is there, and the rest as DOS names.
// Empty for a volume that is no host folder.
std::string host_place(Volume* volume, const std::string& dir) {
    std::vector<std::string> parts = dos_path_parts(dir);
    std::vector<std::string> missing;
    for (;;) {
        std::string host = volume->host_path(dos_path_from_parts(parts));
        if (!host.empty()) {
            if (char* real = realpath(host.c_str(), nullptr)) {
                host = real;
                free(real);
            }
            for (auto it = missing.rbegin(); it != missing.rend(); ++it)
                host += (host == "/" ? "" : "/") + *it;
            return host;
        }
        if (parts.empty())
            return std::string();
        missing.push_back(parts.back());
        parts.pop_back();
    }
}

bool path_within(const std::string& path, const std::string& folder, char separator) {
    if (path == folder)
        return true;
    std::string prefix = folder.back() == separator ? folder : folder + separator;
    return path.compare(0, prefix.size(), prefix) == 0;
}

// Whether the destination lies in the tree /S copies (the source folder or
// below it), on the same drive or on another that shows the same host folder.
bool is_cyclic(const FileSet& source, const FileTarget& target) {
    if (source.drive == target.drive)
        return path_within(target.dir, source.dir, '\\');
    if (source.volume->kind() != VolumeKind::HostFolder ||
        target.volume->kind() != VolumeKind::HostFolder)
        return false;
    std::string from = host_place(source.volume, source.dir);
    std::string to = host_place(target.volume, target.dir);
    return !from.empty() && !to.empty() && path_within(to, from, '/');
}

// Copies one file into its folder below the destination, making the
// folders it needs first and taking them away again when it is not stored.
int copy_into_tree(const FileSet& source, const SourceFile& file, FileTarget target,
                   std::string* message) {
    if (!file.below.empty())
        target.dir = join_dos_path(target.dir, file.below);
    MadeFolders made;
    int rc = make_missing_folders(target.volume, target.dir, &made, message);
    if (rc == 0)
        rc = copy_one_file(source.volume, source.drive, file.dir, file.entry, target, message);
    if (rc != 0)
        remove_made_folders(&made);
    return rc;
}

}  // namespace

int xcopy_command(Session& session, const CommandArgs& args) {
    if (check_arguments(session, args, "/V /Y /-Y /S /E", 1, 2, msg::invalid_parameter_count) != 0)
        return xcopy_bad_start;
    bool subfolders = has_switch(args, "/S");
    bool empty_folders = subfolders && has_switch(args, "/E");
    const std::string& source_text = args.names[0];
    FileSet source;
    std::string message;
    if (expand_file_set(session, source_text, SetRule::NamedFiles, &source, &message) != 0) {
        report_failure(session, message);
        return xcopy_bad_start;
    }
    SourceTree tree;
    for (const DosEntry& entry : source.entries) tree.files.push_back({source.dir, "", entry});
    if (subfolders)
        walk_below(source.volume, source.dir, "", source.pattern, false, &tree);
    FileTarget target;
    std::string file_name, host_name;
    if (!tree.files.empty() &&
        find_target(session, args.names.size() > 1 ? args.names[1] : std::string(), source,
                    tree.files.size(), &target, &file_name, &host_name, &message) != 0) {
        report_failure(session, message);
        return xcopy_bad_start;
    }
    if (!tree.files.empty() && subfolders && is_cyclic(source, target)) {
        report_failure(session, "Cannot perform a cyclic copy");
        return xcopy_bad_start;
    }
    print_line(msg::reading_source);
    if (tree.files.empty()) {
        report_failure(session, std::string(msg::file_not_found) + " - " + source_text);
        print_count(0);
        return xcopy_none_found;
    }
    int copied = 0;
    for (const SourceFile& file : tree.files) {
        print_line(drive_path_text(source.drive, file.dir, file.entry.dos_name));
        target.name = file_name.empty() ? file.entry.dos_name : file_name;
        target.host_name = file_name.empty() ? file.entry.host_name : host_name;
        int rc = copy_into_tree(source, file, target, &message);
        if (rc != 0) {
            bool bad_start = rc == dos_file_exists || rc == dos_insufficient_space ||
                             message == msg::unable_to_create_directory;
            if (rc == dos_insufficient_space)
                message = msg::insufficient_space;
            else if (message.empty())
                message = std::string(msg::file_creation_error) + " - " + target.name;
            report_failure(session, message);
            print_count(copied);
            return bad_start ? xcopy_bad_start : xcopy_write_error;
        }
        ++copied;
    }
    for (const std::string& folder : empty_folders ? tree.folders : std::vector<std::string>()) {
        MadeFolders made;
        if (make_missing_folders(target.volume, join_dos_path(target.dir, folder), &made,
                                 &message) != 0) {
            report_failure(session, message);
            print_count(copied);
            return xcopy_bad_start;
        }
    }
    print_count(copied);
    return xcopy_copied;
}
