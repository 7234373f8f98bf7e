// The DOS services of dos.h on this host, over the DOS world of hostdos:
// drives, free space, the current directory, the program search, the
// command interpreter, the end of the process and memory. The directory
// search is in dos_search.cpp.
#include "platform/dos.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostdos/fat/diskette_formats.h"
#include "hostdos/host/host_process.h"
#include "hostdos/names/dos_error.h"
#include "hostdos/names/dos_names.h"
#include "hostdos/world/dos_world.h"
#include "hostdos/world/drive_table.h"
#include "platform/posix/console.h"
#include "platform/posix/dos_services.h"
#include "platform/posix/polling_pace.h"
#include "platform/posix/terminal.h"

namespace {

// The program search finds files and folders alike, hidden or not.
constexpr int every_entry_but_a_label =
    attr_read_only | attr_hidden | attr_system | attr_directory | attr_archive;

std::uint64_t commands_run = 0;
// Why each drive's last free-space query failed; empty when it did not.
std::string drive_failures[26];

bool copy_into(const std::string& text, char (&buffer)[dos_path_capacity]) {
    if (text.size() >= sizeof buffer)
        return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// A drive setting naming a relative host path is made absolute once, at
// start, in the environment every command inherits: a command runs from
// whatever folder is current then (after a CD in the shell, say), and must
// see the same drives as the program.
void make_drive_settings_absolute(const std::string& cwd) {
    for (int i = 0; i < 26; ++i) {
        std::string name = drive_setting_name(i);
        const char* value = std::getenv(name.c_str());
        if (value == nullptr || *value == '\0')
            continue;
        std::string absolute = absolute_drive_setting(value, cwd);
        if (absolute != value)
            setenv(name.c_str(), absolute.c_str(), 1);
    }
}

}  // namespace

std::uint64_t dos_commands_run() {
    return commands_run;
}

int dos_services_start(std::string* message) {
    // Without a current directory there is no world, and making it says so.
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr)
        make_drive_settings_absolute(cwd);
    std::unique_ptr<DosWorld> world;
    if (create_process_world(&world, message) != 0)
        return 1;
    set_dos_world(std::move(world));
    return 0;
}

int get_current_drive() {
    return dos_world().current_drive();
}

void select_drive(int drive) {
    dos_world().select_drive(drive);
}

namespace {

// The words DOS's critical-error handler opens with for the code: "Not
// ready", "General failure", ...
const char* critical_error_words(int code) {
    return code == dos_drive_busy ? dos_error_message(dos_not_ready) : dos_error_message(code);
}

// Notes why the drive's free space could not be had: DOS's line, then the
// volume's own account of it.
void note_drive_failure(int drive, int code, const std::string& message) {
    std::string text;
    if (code == dos_invalid_drive)
        text = std::string(invalid_drive_message) + "\n";
    else
        text = std::string(critical_error_words(code)) + " reading drive " +
               static_cast<char>('A' + drive - 1) + "\n";
    if (!message.empty())
        text += message + "\n";
    drive_failures[drive - 1] = text;
}

// The answer to a free-space query of the drive: the volume's figures, or
// its failure noted for get_drive_failure.
int give_free_space(int drive, int rc, const VolumeSpace& figures, const std::string& message,
                    DiskFreeSpace* space) {
    if (rc != 0) {
        note_drive_failure(drive, rc, message);
        return rc;
    }
    space->total_clusters = figures.total_clusters;
    space->available_clusters = figures.available_clusters;
    space->sectors_per_cluster = figures.sectors_per_cluster;
    space->bytes_per_sector = figures.bytes_per_sector;
    note_free_space_reading(drive);
    return 0;
}

}  // namespace

int get_disk_free_space(int drive, DiskFreeSpace* space) {
    if (drive < 1 || drive > 26)
        return dos_invalid_drive;
    drive_failures[drive - 1].clear();
    Volume* volume = dos_world().volume(drive);
    if (!volume) {
        note_drive_failure(drive, dos_invalid_drive, std::string());
        return dos_invalid_drive;
    }
    VolumeSpace figures;
    std::string message;
    int rc = volume->free_space(&figures, &message);
    return give_free_space(drive, rc, figures, message, space);
}

namespace {

// The folder a path names inside its drive's volume, in DOS form ("\SUB"),
// from the drive's current folder when it does not start at the root; "."
// and ".." as DOS takes them. Empty for a drive alone ("A:").
std::string folder_of_path(DosWorld& world, int drive, const std::string& rest) {
    if (rest.empty())
        return std::string();
    std::vector<std::string> parts;
    std::string text = rest;
    if (text[0] != '\\' && text[0] != '/')
        text = world.current_directory(drive) + "\\" + text;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find_first_of("\\/", at);
        if (end == std::string::npos)
            end = text.size();
        std::string part = dos_upper_text(text.substr(at, end - at));
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string folder;
    for (const std::string& part : parts) folder += "\\" + part;
    return folder.empty() ? "\\" : folder;
}

}  // namespace

int get_folder_free_space(const char* path, DiskFreeSpace* space) {
    std::string text = path ? path : "";
    char letter = text.empty() ? '\0' : static_cast<char>(dos_upper_text(text.substr(0, 1))[0]);
    if (text.size() < 2 || text[1] != ':' || letter < 'A' || letter > 'Z')
        return dos_invalid_drive;
    int drive = letter - 'A' + 1;
    drive_failures[drive - 1].clear();
    DosWorld& world = dos_world();
    Volume* volume = world.volume(drive);
    if (!volume) {
        note_drive_failure(drive, dos_invalid_drive, std::string());
        return dos_invalid_drive;
    }
    VolumeSpace figures;
    std::string message;
    int rc =
        volume->free_space_for(folder_of_path(world, drive, text.substr(2)), &figures, &message);
    return give_free_space(drive, rc, figures, message, space);
}

int get_drive_failure(int drive, char (&text)[drive_failure_capacity]) {
    if (drive < 1 || drive > 26 || drive_failures[drive - 1].empty())
        return 1;
    std::string failure = drive_failures[drive - 1];
    static const std::string cut = "...\n";
    if (failure.size() >= sizeof text)
        failure = failure.substr(0, sizeof text - 1 - cut.size()) + cut;
    std::memcpy(text, failure.c_str(), failure.size() + 1);
    return 0;
}

int get_media_id(int drive, std::uint32_t* serial) {
    Volume* volume = dos_world().volume(drive);
    if (!volume)
        return dos_invalid_drive;
    return volume->media_id(serial);
}

int get_diskette_name(int drive, char (&name)[diskette_name_capacity]) {
    Volume* volume = dos_world().volume(drive);
    if (!volume)
        return 1;
    // The changer tells which image is in its drive once it has looked.
    std::uint32_t serial = 0;
    if (volume->media_id(&serial) != 0 && volume->kind() == VolumeKind::Changer)
        return 1;
    std::string path = volume->host_description();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string last = path.substr(path.find_last_of('/') + 1);
    if (last.empty())
        last = path;
    if (last.size() >= sizeof name)
        last.resize(sizeof name - 1);
    std::memcpy(name, last.c_str(), last.size() + 1);
    return 0;
}

int get_drive_kind(int drive, int* kind) {
    Volume* volume = dos_world().volume(drive);
    if (!volume)
        return dos_invalid_drive;
    switch (volume->kind()) {
        case VolumeKind::Changer:
            *kind = drive_holds_changer;
            break;
        case VolumeKind::Image:
            *kind = drive_holds_image;
            break;
        case VolumeKind::HostFolder:
            *kind = drive_holds_folder;
            break;
    }
    return 0;
}

int get_blank_diskette(int drive, BlankDiskette* blank) {
    Volume* volume = dos_world().volume(drive);
    const DisketteFormat* format = volume ? volume->blank_format() : nullptr;
    if (!format)
        return volume ? dos_not_ready : dos_invalid_drive;
    blank->cluster_bytes = static_cast<std::int64_t>(format->sectors_per_cluster) * 512;
    blank->clusters = format->clusters;
    blank->root_entries = static_cast<int>(format->root_entries);
    // A blank is formatted without a label (mformat is given none).
    blank->label_takes_entry = 0;
    return 0;
}

int set_environment_variable(const char* name, const char* value) {
    if (value == nullptr || *value == '\0')
        return unsetenv(name);
    return setenv(name, value, 1);
}

int get_true_name(const char* path, char (&true_name)[dos_path_capacity]) {
    std::string text;
    int rc = dos_world().true_name(path ? path : "", &text);
    if (rc != 0)
        return rc;
    return copy_into(text, true_name) ? 0 : dos_path_not_found;
}

int get_current_directory(char (&buffer)[dos_path_capacity]) {
    DosWorld& world = dos_world();
    return copy_into(world.current_directory_text(world.current_drive()), buffer) ? 0 : 1;
}

int change_directory(const char* path) {
    return dos_world().change_directory(path ? path : "");
}

int search_program(const char* name, char (&found)[dos_path_capacity]) {
    std::string wanted = name ? name : "";
    if (wanted.empty() || has_wildcard(wanted))
        return dos_file_not_found;
    DosWorld& world = dos_world();
    std::string folder = world.current_directory_text(world.current_drive());
    for (std::size_t next = 0;; ++next) {
        if (next > 0 && !world.dos_path_entry(next - 1, &folder))
            break;
        std::string pattern = folder.back() == '\\' ? folder + wanted : folder + "\\" + wanted;
        FindRecord record;
        if (find_first(pattern.c_str(), every_entry_but_a_label, &record) != 0)
            continue;
        std::string path =
            folder.back() == '\\' ? folder + record.name : folder + "\\" + record.name;
        if (copy_into(path, found))
            return 0;
    }
    return dos_file_not_found;
}

int run_command(const char* line) {
    DosWorld& world = dos_world();
    std::string comspec = world.comspec();
    std::string program;
    struct stat info;
    if (comspec.empty() || !world.host_path_of(comspec, &program) ||
        stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        access(program.c_str(), X_OK) != 0)
        return -1;
    flush_console_output();
    terminal_release();
    int status = run_in_foreground(program, {program, "/c", line ? line : ""});
    terminal_reacquire();
    note_screen_shared();
    if (status == 128 + SIGINT)
        note_break_key();
    // Whatever the command changed must be seen from now on.
    ++commands_run;
    note_command_run();
    world.discard_caches();
    return status;
}

void* allocate_memory(std::size_t bytes) {
    return std::malloc(bytes);
}

void release_memory(void* block) {
    std::free(block);
}

void end_process(int status) {
    end_console_line();
    flush_console_output();
    terminal_release();
    std::exit(status);
}
