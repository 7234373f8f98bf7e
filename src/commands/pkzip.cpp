// PKZIP -a ARCHIVE FILE...: each file added to the ZIP archive, or put in
// place of the member of its name, stored under its DOS path below the
// current folder (SUB1/R.TXT), so that files of one name in two folders are
// two members; a file of the current folder, or of no folder below it, under
// its bare DOS name. The archive's folders are made when they are missing
// (A:SUB\README.ZIP). The archive
// is updated on a scratch copy and then stored whole through its volume, so
// a failed update leaves the old archive as it was. On a diskette, the
// record beside it takes a line for each member added or replaced, hashed
// as its bytes are read for the archive. Exit codes after
// PKZIP's: 0 done, 12 nothing to do, 14 disk full, 15 the archive is
// unreadable, 16 a bad option, 4 any other failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <set>

#include "commands/commands.h"
#include "commands/dos_format.h"
#include "commands/file_set.h"
#include "commands/hashed_member.h"
#include "commands/messages.h"
#include "commands/record_origin.h"
#include "commands/scratch_folder.h"
#include "commands/target_folders.h"
#include "commands/zip_library.h"
#include "commands/zip_writer.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/world/dos_world.h"

namespace {

enum PkzipExit {
    pkzip_done = 0,
    pkzip_failed = 4,
    pkzip_nothing = 12,
    pkzip_disk_full = 14,
    pkzip_bad_archive = 15,
    pkzip_bad_option = 16,
};

// One file to put in the archive, its bytes held readable until the
// archive is written, and hashed as they are written into it.
struct Member {
    std::string name;
    std::string shown;  // its DOS path, for messages: "D:\SUB\REPORT.TXT"
    std::int64_t size = 0;
    std::int64_t mtime = 0;
    bool replaces = false;
    std::unique_ptr<HostFile> file;
    HashedMember bytes;
    StoreRecord origin;  // where it came from, for a diskette's record
    // Its sizes in the archive, when written without libzip.
    bool written_here = false;
    std::uint64_t stored_size = 0;
    std::uint64_t compressed = 0;
    bool stored_as_is = false;
};

struct Archive {
    int drive = 0;
    Volume* volume = nullptr;
    std::string dir;
    std::string name;
    std::string host_name;
    bool exists = false;
};

// The archive a typed name stands for; its folder need not be there yet
// (A:SUB\README.ZIP), since it is made before the archive is stored.
int locate_archive(Session& session, const std::string& text, Archive* archive,
                   std::string* message) {
    ResolvedPath path;
    int rc = session.world->resolve_for_search(text, &path);
    archive->volume = rc == 0 ? session.world->volume(path.drive) : nullptr;
    if (archive->volume == nullptr) {
        *message = rc == 0 || rc == dos_invalid_drive ? msg::invalid_drive : dos_error_message(rc);
        return 1;
    }
    if (path.name.empty() || has_wildcard(path.name)) {
        *message = std::string(msg::invalid_parameter) + " - " + text;
        return 1;
    }
    archive->drive = path.drive;
    archive->dir = path.dir;
    archive->name = path.name.find('.') == std::string::npos ? path.name + ".ZIP" : path.name;
    archive->host_name = archive->name;
    DosEntry entry;
    if (archive->volume->stat_entry(join_dos_path(archive->dir, archive->name), &entry) == 0) {
        if (entry.attribute & dos_attr_directory) {
            *message = std::string(msg::access_denied) + " - " + text;
            return 1;
        }
        archive->exists = true;
        archive->host_name = entry.host_name;
    }
    return 0;
}

// The name a file is stored under: its DOS path below the current folder of
// the current drive, with '/' between the parts, or its bare name.
std::string member_name(Session& session, const FileSet& set, const DosEntry& entry) {
    DosWorld& world = *session.world;
    std::string cwd = world.current_directory(world.current_drive());
    if (set.drive != world.current_drive())
        return entry.dos_name;
    std::string below;
    if (cwd == "\\")
        below = set.dir.size() > 1 ? set.dir.substr(1) : "";
    else if (set.dir.compare(0, cwd.size(), cwd) == 0 &&
             (set.dir.size() == cwd.size() || set.dir[cwd.size()] == '\\'))
        below = set.dir.size() > cwd.size() ? set.dir.substr(cwd.size() + 1) : "";
    else
        return entry.dos_name;
    for (char& c : below)
        if (c == '\\')
            c = '/';
    return below.empty() ? entry.dos_name : below + "/" + entry.dos_name;
}

// The members the file arguments name, each checked readable now so that
// one bad file is reported and left out rather than failing the archive.
void gather_members(Session& session, const std::vector<std::string>& files, const Archive& archive,
                    std::vector<Member>* members) {
    std::string start = command_start_folder(session);
    for (const std::string& text : files) {
        FileSet set;
        std::string message;
        if (expand_file_set(session, text, SetRule::NamedFiles, &set, &message) != 0 ||
            set.entries.empty()) {
            report_failure(session, std::string(msg::file_not_found) + " - " + text);
            continue;
        }
        for (const DosEntry& entry : set.entries) {
            if (set.drive == archive.drive && set.dir == archive.dir &&
                entry.dos_name == archive.name)
                continue;  // never the archive into itself
            Member member;
            member.name = member_name(session, set, entry);
            member.shown = drive_path_text(set.drive, set.dir, entry.dos_name);
            member.size = entry.size;
            member.mtime = entry.mtime;
            member.file = std::make_unique<HostFile>();
            int fd = -1;
            if (set.volume->open_for_reading(join_dos_path(set.dir, entry.dos_name),
                                             member.file.get(), &message) == 0)
                fd = open(member.file->path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                report_failure(session, std::string(msg::access_denied) + " - " + member.shown);
                continue;
            }
            close(fd);
            member.bytes.path = member.file->path;
            member.bytes.size = entry.size;
            member.bytes.mtime = entry.mtime;
            member.origin = record_origin(start, set.volume, set.dir, entry);
            members->push_back(std::move(member));
        }
    }
}

std::string zip_error_text(const ZipLibrary& z, int code) {
    zip_error_t error;
    z.error_init_with_code(&error, code);
    std::string text = z.error_strerror(&error);
    z.error_fini(&error);
    return text;
}

// Whether the member's file is deflated or stored, as the ZIP writer chooses.
bool worth_deflating(const Member& member) {
    int fd = open(member.file->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;  // libzip's reading says what went wrong
    struct stat st;
    bool deflate =
        fstat(fd, &st) != 0 || zip_worth_deflating(fd, static_cast<std::uint64_t>(st.st_size));
    close(fd);
    return deflate;
}

// What PKZIP says of a member whose file changed while it was read.
std::string changed_file_text(const Member& member) {
    return std::string(msg::file_changed) + " - " + member.shown;
}

// Writes the members into the archive file at path through libzip; non-zero
// with a message.
int update_with_libzip(const ZipLibrary& z, const std::string& path, bool exists,
                       std::vector<Member>* members, std::string* message) {
    int error = 0;
    zip_t* zip = z.open(path.c_str(), exists ? 0 : ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) {
        *message = "Invalid zip file: " + zip_error_text(z, error);
        return pkzip_bad_archive;
    }
    for (Member& member : *members) {
        member.replaces = z.name_locate(zip, member.name.c_str(), 0) >= 0;
        zip_source_t* source = hashed_member_source(z, zip, &member.bytes);
        zip_int64_t index = source == nullptr ? -1
                                              : z.file_add(zip, member.name.c_str(), source,
                                                           ZIP_FL_OVERWRITE | ZIP_FL_ENC_CP437);
        if (index < 0) {
            if (source != nullptr)
                z.source_free(source);
            *message = std::string(msg::file_creation_error) + ": " + z.strerror(zip);
            z.discard(zip);
            return pkzip_failed;
        }
        z.set_file_compression(zip, static_cast<zip_uint64_t>(index),
                               worth_deflating(member) ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        z.file_set_mtime(zip, static_cast<zip_uint64_t>(index), static_cast<time_t>(member.mtime),
                         0);
    }
    if (z.close(zip) != 0) {
        for (const Member& member : *members) {
            if (member.bytes.changed) {
                *message = changed_file_text(member);
                z.discard(zip);
                return pkzip_failed;
            }
        }
        zip_error_t* failure = z.get_error(zip);
        bool full = zip_no_room(z.error_code_system(failure));
        *message = full ? std::string(msg::insufficient_space) : std::string(z.strerror(zip));
        z.discard(zip);
        return full ? pkzip_disk_full : pkzip_failed;
    }
    return pkzip_done;
}

// The record's lines of the members written, one for each name (the last
// file given under it); false when libzip wrote one without reading it
// whole, so that its digest is not known.
bool member_lines(const std::vector<Member>& members, std::vector<RecordedFile>* lines) {
    std::set<std::string> named;
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (!named.insert(it->name).second)
            continue;
        if (it->bytes.sha256.empty())
            return false;
        RecordedFile line;
        line.member = it->name;
        line.size = it->bytes.bytes_read;
        line.mtime = it->mtime;
        line.sha256 = it->bytes.sha256;
        line.start = it->origin.start;
        line.host_path = it->origin.host_path;
        lines->insert(lines->begin(), line);
    }
    return true;
}

// Writes the archive at path: the members of the archive at old_path (none
// when empty) and the new ones, without libzip where the archive allows
// (zip_writer.h), which reads the old archive where it lies; libzip updates
// a copy of it at path. Non-zero with a message; shown names the archive.
int update_archive(const std::string& old_path, const std::string& path, const std::string& shown,
                   std::vector<Member>* members, std::string* message) {
    std::vector<ZipAddition> additions;
    for (const Member& member : *members) {
        ZipAddition addition;
        addition.name = member.name;
        addition.host_path = member.file->path;
        addition.mtime = member.mtime;
        additions.push_back(addition);
    }
    switch (write_zip_archive(old_path, path, &additions, message)) {
        case ZipWrite::Written:
            for (std::size_t i = 0; i < members->size(); ++i) {
                Member& member = (*members)[i];
                member.replaces = additions[i].replaced;
                member.written_here = true;
                member.stored_size = additions[i].size;
                member.compressed = additions[i].compressed;
                member.stored_as_is = additions[i].stored_as_is;
                member.bytes.sha256 = additions[i].sha256;
                member.bytes.bytes_read = static_cast<std::int64_t>(additions[i].size);
            }
            return pkzip_done;
        case ZipWrite::Full:
            *message = msg::insufficient_space;
            return pkzip_disk_full;
        case ZipWrite::Failed:
            *message = std::string(msg::file_creation_error) + ": " + *message;
            return pkzip_failed;
        case ZipWrite::Changed:
            for (std::size_t i = 0; i < members->size(); ++i) {
                if (additions[i].changed) {
                    *message = changed_file_text((*members)[i]);
                    break;
                }
            }
            return pkzip_failed;
        case ZipWrite::Left:
            break;
    }
    if (!old_path.empty() && !copy_host_file(old_path, path)) {
        *message = std::string(msg::access_denied) + " - " + shown;
        return pkzip_bad_archive;
    }
    const ZipLibrary* z = zip_library(message);
    if (z == nullptr)
        return pkzip_failed;
    return update_with_libzip(*z, path, !old_path.empty(), members, message);
}

// Each member as written without libzip, from its sizes as written.
void report_written_members(const std::vector<Member>& members) {
    for (const Member& member : members) {
        long long ratio = 0;
        if (member.stored_size > 0 && member.compressed < member.stored_size)
            ratio = 100 - static_cast<long long>(member.compressed * 100 / member.stored_size);
        print_line(format("  %s: %s  %s (%lld%%), done.", member.replaces ? "Updating" : "Adding",
                          member.name.c_str(), member.stored_as_is ? "Storing" : "Deflating",
                          ratio));
    }
}

// "  Adding: REPORT.TXT  Deflating (62%), done." for each member, the
// ratio read back from the archive as written.
void report_members(const std::string& path, const std::vector<Member>& members) {
    if (!members.empty() && members.front().written_here) {
        report_written_members(members);
        return;
    }
    std::string ignored;
    const ZipLibrary* library = zip_library(&ignored);
    if (library == nullptr)
        return;
    const ZipLibrary& z = *library;
    int error = 0;
    zip_t* zip = z.open(path.c_str(), ZIP_RDONLY, &error);
    for (const Member& member : members) {
        zip_stat_t st;
        z.stat_init(&st);
        bool known = zip != nullptr && z.stat(zip, member.name.c_str(), 0, &st) == 0;
        bool stored = known && st.comp_method == ZIP_CM_STORE;
        long long ratio = 0;
        if (known && st.size > 0 && st.comp_size < st.size)
            ratio = 100 - static_cast<long long>(st.comp_size * 100 / st.size);
        print_line(format("  %s: %s  %s (%lld%%), done.", member.replaces ? "Updating" : "Adding",
                          member.name.c_str(), stored ? "Storing" : "Deflating", ratio));
    }
    if (zip != nullptr)
        z.discard(zip);
}

}  // namespace

int pkzip_command(Session& session, const CommandArgs& args) {
    std::vector<std::string> words = split_blanks(args.tail);
    std::vector<std::string> files;
    std::string archive_name;
    bool add = false;
    for (const std::string& word : words) {
        if (word[0] == '-' || word[0] == '/') {
            if (dos_upper_text(word.substr(1)) != "A") {
                report_failure(session, std::string(msg::invalid_switch) + " - " + word);
                return pkzip_bad_option;
            }
            add = true;
        } else if (archive_name.empty()) {
            archive_name = word;
        } else {
            files.push_back(word);
        }
    }
    if (!add || archive_name.empty()) {
        report_failure(session, "Usage: PKZIP -a ARCHIVE FILE...");
        return pkzip_bad_option;
    }
    Archive archive;
    std::string message;
    if (locate_archive(session, archive_name, &archive, &message) != 0) {
        report_failure(session, message);
        return pkzip_failed;
    }
    std::string shown = drive_path_text(archive.drive, archive.dir, archive.name);
    print_line((archive.exists ? "Updating ZIP: " : "Creating ZIP: ") + shown);
    std::vector<Member> members;
    gather_members(session, files, archive, &members);
    if (members.empty()) {
        report_failure(session, "Nothing to do!");
        return pkzip_nothing;
    }
    ScratchFolder scratch;
    if (scratch.path.empty()) {
        report_failure(session, msg::file_creation_error);
        return pkzip_failed;
    }
    std::string work = scratch.file(archive.name);
    HostFile old;  // the archive as it is, only read
    if (archive.exists && archive.volume->open_for_reading(join_dos_path(archive.dir, archive.name),
                                                           &old, &message) != 0) {
        report_failure(session,
                       message.empty() ? std::string(msg::access_denied) + " - " + shown : message);
        return pkzip_bad_archive;
    }
    int rc =
        update_archive(archive.exists ? old.path : std::string(), work, shown, &members, &message);
    if (rc != 0) {
        report_failure(session, message);
        return rc;
    }
    StoreRecord record;
    if (!member_lines(members, &record.members)) {
        report_failure(session, std::string(msg::file_creation_error) + " - " + shown);
        return pkzip_failed;
    }
    MadeFolders made;
    int stored = make_missing_folders(archive.volume, archive.dir, &made, &message);
    if (stored == 0)
        stored = archive.volume->store_file(archive.dir, archive.name, archive.host_name, work,
                                            static_cast<std::int64_t>(std::time(nullptr)), record,
                                            &message);
    if (stored != 0) {
        remove_made_folders(&made);
        report_failure(session, stored == dos_insufficient_space
                                    ? std::string(msg::insufficient_space)
                                    : message);
        return stored == dos_insufficient_space ? pkzip_disk_full : pkzip_failed;
    }
    report_members(work, members);
    return session.failed ? pkzip_failed : pkzip_done;
}
