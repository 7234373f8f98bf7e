// The DOS world of this process: the drive table made into volumes, the
// current drive and the current directory of each drive, and the DOS
// environment (COMSPEC and PATH); paths are resolved in path_resolution.cpp.
#include "hostdos/world/dos_world.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_names.h"
#include "hostdos/names/dos_paths.h"
#include "hostdos/names/wildcard.h"
#include "hostdos/volumes/host_folder_volume.h"
#include "hostdos/volumes/image_volume.h"
#include "hostdos/world/dos_world_state.h"
#include "hostdos/world/drive_table.h"

namespace {

// Whether a host path lies in a host folder volume's root (both canonical).
bool holds_host_path(const std::string& root, const std::string& path) {
    if (root == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

std::string canonical_path(const std::string& path) {
    std::string out = path;
    if (char* real = realpath(path.c_str(), nullptr)) {
        out = real;
        free(real);
    }
    return out;
}

int DosWorld::State::make_current_directory(std::string* message) {
    std::string cwd = std::move(pending_cwd);
    pending_cwd.clear();
    std::string dir;
    Volume* v = volume(pending_drive);
    if (!v || !v->dos_path_of_host(cwd, &dir)) {
        *message = "The current directory " + cwd + " has no DOS name: it is on no drive";
        return 1;
    }
    std::string text = drive_text(pending_drive) + dir;
    if (static_cast<int>(text.size()) > longest_dos_path) {
        *message = "The current directory " + cwd +
                   " is too long for DOS: " + std::to_string(text.size()) + " characters as " +
                   text.substr(0, 40) + "..., at most " + std::to_string(longest_dos_path);
        return 1;
    }
    drives[pending_drive - 1].cwd = dir;
    v->note_current_directory(dir);
    return 0;
}

// A folder that had a DOS form by its path but turns out to have none (a
// folder above it cannot be read) stops the process as the start would have.
const std::string& DosWorld::State::cwd_of(int number) {
    Drive* d = drive(number);
    if (!pending_cwd.empty() && number == pending_drive) {
        std::string message;
        if (make_current_directory(&message) != 0) {
            std::fprintf(stderr, "%s\n", message.c_str());
            std::exit(1);
        }
    }
    return d->cwd;
}

namespace {

// A path as the host folder volumes name it, every link resolved, also for
// a folder not made yet: the part of it that exists, resolved, and the rest.
std::string canonical_even_if_missing(const std::string& path) {
    std::string::size_type cut = path.size();
    std::string resolved;
    for (;;) {
        std::string head = path.substr(0, cut);
        if (char* real = realpath(head.empty() ? "/" : head.c_str(), nullptr)) {
            resolved = real;
            free(real);
            break;
        }
        cut = path.rfind('/', cut - 1);
        if (cut == std::string::npos || cut == 0) {
            cut = 0;
            resolved = "/";
            break;
        }
    }
    std::string rest = path.substr(cut);
    if (resolved == "/" && !rest.empty())
        return rest;
    return resolved + rest;
}

}  // namespace

HostFolderOptions DosWorld::State::host_folder_options() const {
    HostFolderOptions options;
    for (const Drive& d : drives)
        if (d.setting.kind == DriveKind::Changer)
            options.changer_folders.push_back(canonical_even_if_missing(d.setting.path));
    return options;
}

Volume* DosWorld::State::volume(int number) {
    Drive* d = drive(number);
    if (!d || d->setting.kind == DriveKind::None)
        return nullptr;
    if (!d->made) {
        d->made = true;
        switch (d->setting.kind) {
            case DriveKind::HostFolder: {
                // A folder a setting names is a destination (a stick, a
                // staging folder), which keeps a record of what is copied to
                // it; the host root of the default C: keeps none.
                HostFolderOptions options = host_folder_options();
                options.keeps_record =
                    !d->setting.origin.empty() && canonical_path(d->setting.path) != "/";
                d->volume = make_host_folder_volume(d->setting.path, options);
                break;
            }
            case DriveKind::Bundled: {
                HostFolderOptions options = host_folder_options();
                options.read_only = true;
                d->volume = make_host_folder_volume(d->setting.path, options);
                break;
            }
            case DriveKind::Image:
                d->volume = make_image_volume(d->setting.path, nullptr, *d->setting.format);
                break;
            case DriveKind::Changer:
                d->volume = make_changer_volume(d->setting.path, *d->setting.format);
                break;
            case DriveKind::None:
                break;
        }
        if (!d->volume)
            d->setting.kind = DriveKind::None;
    }
    return d->volume.get();
}

DosWorld::DosWorld() : state_(std::make_unique<State>()) {}
DosWorld::~DosWorld() = default;

int DosWorld::create(const DosWorldSettings& settings, std::unique_ptr<DosWorld>* world,
                     std::string* message) {
    std::unique_ptr<DosWorld> made(new DosWorld());
    State& s = *made->state_;
    s.environment = settings.environment ? settings.environment : process_environment();
    std::string cwd = canonical_path(settings.host_cwd);
    if (cwd.empty() || cwd[0] != '/') {
        *message = "The current directory cannot be read";
        return 1;
    }
    DriveTable table;
    if (read_drive_table(s.environment, cwd, settings.bundled_folder, &table, message) != 0)
        return 1;
    for (int i = 0; i < 26; ++i) s.drives[i].setting = table[i];

    // An image or changer that was asked for by name must be usable; the
    // default A: simply does not exist without one.
    for (int i = 0; i < 26; ++i) {
        const DriveSetting& setting = s.drives[i].setting;
        bool named = !setting.origin.empty();
        bool is_image = setting.kind == DriveKind::Image || setting.kind == DriveKind::Changer;
        if (named && is_image && !s.volume(i + 1)) {
            *message =
                setting.origin + ": " +
                (setting.kind == DriveKind::Image ? "diskette images" : "diskette changers") +
                " are not available in this build";
            return 1;
        }
    }

    // The current drive holds the host's current directory: the host folder
    // drive with the longest root that holds it. Its DOS form is made when
    // it is first needed (a command such as COPY A:X NUL never needs it),
    // unless the folder is so deep that it may be too long for DOS: each
    // part takes at most 13 characters ("\" and 8.3).
    int best = 0;
    std::size_t best_length = 0;
    for (int number = 1; number <= 26; ++number) {
        DriveKind kind = s.drives[number - 1].setting.kind;
        if (kind != DriveKind::HostFolder && kind != DriveKind::Bundled)
            continue;
        Volume* volume = s.volume(number);
        std::string root = volume ? volume->host_description() : std::string();
        if (!volume || (best && root.size() <= best_length) || !holds_host_path(root, cwd))
            continue;
        best = number;
        best_length = root.size();
    }
    if (!best) {
        *message = "The current directory " + cwd + " has no DOS name: it is on no drive";
        return 1;
    }
    s.current = best;
    s.pending_cwd = cwd;
    s.pending_drive = best;
    std::size_t below = best_length == 1 ? 0 : best_length;
    std::size_t parts = static_cast<std::size_t>(std::count(cwd.begin() + below, cwd.end(), '/'));
    if (2 + 13 * parts > static_cast<std::size_t>(longest_dos_path) &&
        s.make_current_directory(message) != 0)
        return 1;
    *world = std::move(made);
    return 0;
}

Volume* DosWorld::volume(int drive) {
    return state_->volume(drive);
}

bool DosWorld::drive_exists(int drive) const {
    return state_->volume(drive) != nullptr;
}

int DosWorld::current_drive() const {
    return state_->current;
}

int DosWorld::select_drive(int drive) {
    Volume* volume = state_->volume(drive);
    if (!volume)
        return dos_invalid_drive;
    if (volume->kind() == VolumeKind::HostFolder) {
        std::string host = volume->host_path(state_->cwd_of(drive));
        if (host.empty() || chdir(host.c_str()) != 0)
            return dos_path_not_found;
    }
    state_->current = drive;
    return 0;
}

std::string DosWorld::current_directory(int drive) const {
    return state_->drive(drive) ? state_->cwd_of(drive) : std::string("\\");
}

std::string DosWorld::current_directory_text(int drive) const {
    return drive_text(drive) + current_directory(drive);
}

int DosWorld::change_directory(const std::string& path) {
    ResolvedPath where;
    int rc = resolve(path, &where);
    if (rc != 0)
        return rc;
    std::string dir = where.dir;
    if (!where.name.empty()) {
        if (has_wildcard(where.name))
            return dos_path_not_found;
        dir = dos_path_join(dir, template_name(make_name_template(where.name)));
        DosEntry entry;
        Volume* volume = state_->volume(where.drive);
        if (volume->stat_entry(dir, &entry) != 0 || !(entry.attribute & dos_attr_directory))
            return dos_path_not_found;
    }
    if (static_cast<int>(drive_text(where.drive).size() + dir.size()) > longest_dos_path)
        return dos_path_not_found;
    Volume* volume = state_->volume(where.drive);
    if (where.drive == state_->current && volume->kind() == VolumeKind::HostFolder) {
        std::string host = volume->host_path(dir);
        if (host.empty() || chdir(host.c_str()) != 0)
            return dos_path_not_found;
    }
    if (where.drive == state_->pending_drive)
        state_->pending_cwd.clear();
    state_->drive(where.drive)->cwd = dir;
    volume->note_current_directory(dir);
    return 0;
}

std::string DosWorld::comspec() const {
    std::string value;
    if (state_->environment("COMSPEC", &value))
        return value;
    return "Z:\\COMMAND.COM";
}

bool DosWorld::dos_path_entry(std::size_t index, std::string* folder) const {
    // The host PATH is put in DOS form only as far as a search has gone:
    // each folder costs a walk down its host folders.
    State& s = *state_;
    if (!s.path_list_made) {
        s.path_list_made = true;
        if (s.volume(26))
            s.path_list.push_back("Z:\\");
        if (!s.environment("PATH", &s.path_host_text))
            s.path_host_pos = std::string::npos;
    }
    std::string host_folder;
    while (s.path_list.size() <= index &&
           next_path_folder(s.path_host_text, &s.path_host_pos, &host_folder)) {
        std::string dos;
        // An empty entry means the host's current folder, which DOS has no
        // way to say: DOS searches the current directory first anyway.
        if (host_folder.empty() || host_folder[0] != '/')
            continue;
        if (!const_cast<DosWorld*>(this)->dos_form_of_host_path(host_folder, &dos))
            continue;
        bool seen = false;
        for (const std::string& known : s.path_list) seen = seen || known == dos;
        if (!seen)
            s.path_list.push_back(dos);
    }
    if (index >= s.path_list.size())
        return false;
    *folder = s.path_list[index];
    return true;
}

const std::vector<std::string>& DosWorld::dos_path_list() const {
    std::string ignored;
    dos_path_entry(static_cast<std::size_t>(-1) - 1, &ignored);
    return state_->path_list;
}

void DosWorld::discard_caches() {
    for (Drive& d : state_->drives)
        if (d.volume)
            d.volume->discard_cache();
}

namespace {
std::unique_ptr<DosWorld>& process_world() {
    static std::unique_ptr<DosWorld> world;
    return world;
}
}  // namespace

int create_process_world(std::unique_ptr<DosWorld>* world, std::string* message) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        *message = "The current directory cannot be read: " + std::string(std::strerror(errno));
        return 1;
    }
    DosWorldSettings settings;
    settings.environment = process_environment();
    settings.bundled_folder = bundled_commands_folder();
    settings.host_cwd = cwd;
    return DosWorld::create(settings, world, message);
}

DosWorld& dos_world() {
    std::unique_ptr<DosWorld>& world = process_world();
    if (!world) {
        std::string message;
        if (create_process_world(&world, &message) != 0) {
            std::fprintf(stderr, "%s\n", message.c_str());
            std::exit(1);
        }
    }
    return *world;
}

void set_dos_world(std::unique_ptr<DosWorld> world) {
    process_world() = std::move(world);
}

std::string bundled_commands_folder_of(const std::string& program) {
    if (program.empty() || program[0] != '/')
        return std::string();
    std::string folder = program.substr(0, program.rfind('/'));
    std::string base = folder;
    if (folder.empty())
        folder = "/";
    // "z" beside the program in the build tree (and beside the installed
    // commands program); from an installed bin/, the libexec folder (the
    // build sets DFILL_INSTALLED_Z_FROM_BIN from the install folders); a
    // command started in Z: itself has neither, and Z: is its own folder.
    // Each candidate is looked at before its links are resolved: a command
    // starts twice for every file copied, and most candidates are missing.
    for (const char* beside : {"/z", "/" DFILL_INSTALLED_Z_FROM_BIN}) {
        std::string candidate = base + beside;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return canonical_path(candidate);
    }
    return folder;
}

std::string bundled_commands_folder() {
    std::string exe;
#ifdef __APPLE__
    char buffer[PATH_MAX];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) == 0)
        exe = canonical_path(buffer);
#else
    // The kernel names the program by its path with every link resolved.
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0 && buffer[0] == '/') {
        buffer[length] = '\0';
        exe = buffer;
    }
#endif
    if (exe.empty() || exe[0] != '/')
        return std::string();
    return bundled_commands_folder_of(exe);
}
