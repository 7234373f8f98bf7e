// CHKDSK [X:] [/F]: the volume's check and report in DOS's layout: total,
// hidden files, folders, user files and available bytes, then the
// allocation units, from the same figures the free-space query gives.
// Exit code 0 when the volume is clean, 255 otherwise.
#include <sys/stat.h>

#include <cstdio>

#include "commands/argument_check.h"
#include "commands/commands.h"
#include "commands/dos_format.h"
#include "commands/file_set.h"
#include "commands/messages.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/world/dos_world.h"

namespace {

constexpr int chkdsk_errors = 255;

struct Usage {
    long long hidden_files = 0, hidden_bytes = 0;
    long long directories = 0, directory_bytes = 0;
    long long user_files = 0, user_bytes = 0;
};

long long allocated(long long size, long long unit) {
    return unit > 0 ? (size + unit - 1) / unit * unit : size;
}

// The host device of a host-folder volume's folder, so that the walk stays
// on the file system whose figures are reported; 0 when unknown.
unsigned long long device_of(Volume* volume, const std::string& dir) {
    std::string folder = volume->host_path(dir);
    struct stat st;
    if (folder.empty() || stat(folder.c_str(), &st) != 0)
        return 0;
    return static_cast<unsigned long long>(st.st_dev);
}

void walk(Volume* volume, const std::string& dir, long long unit, unsigned long long device,
          int depth, Usage* usage) {
    std::vector<DosEntry> entries;
    if (depth > 64 || volume->list_directory(dir, &entries) != 0)
        return;
    for (const DosEntry& entry : entries) {
        if (entry.dos_name == "." || entry.dos_name == ".." ||
            (entry.attribute & dos_attr_volume_label))
            continue;
        if (entry.attribute & dos_attr_directory) {
            std::string sub = join_dos_path(dir, entry.dos_name);
            if (device != 0 && device_of(volume, sub) != device)
                continue;
            ++usage->directories;
            usage->directory_bytes += unit;
            walk(volume, sub, unit, device, depth + 1, usage);
        } else if (entry.attribute & (dos_attr_hidden | dos_attr_system)) {
            ++usage->hidden_files;
            usage->hidden_bytes += allocated(entry.size, unit);
        } else {
            ++usage->user_files;
            usage->user_bytes += allocated(entry.size, unit);
        }
    }
}

}  // namespace

int chkdsk_command(Session& session, const CommandArgs& args) {
    if (check_arguments(session, args, "/F /V", 0, 1) != 0)
        return chkdsk_errors;
    bool repair = has_switch(args, "/F");
    DosWorld& world = *session.world;
    int drive = world.current_drive();
    if (!args.names.empty()) {
        drive = designated_drive(args.names[0]);
        if (drive == 0) {
            report_failure(session, std::string(msg::invalid_parameter) + " - " + args.names[0]);
            return chkdsk_errors;
        }
    }
    Volume* volume = world.drive_exists(drive) ? world.volume(drive) : nullptr;
    if (volume == nullptr) {
        report_failure(session, msg::invalid_drive);
        return chkdsk_errors;
    }
    VolumeSpace space;
    std::string message;
    if (volume->free_space(&space, &message) != 0) {
        report_failure(session, message.empty() ? dos_error_message(dos_not_ready) : message);
        return chkdsk_errors;
    }
    std::string report;
    int status = volume->check_file_system(repair, &report);
    std::string label;
    std::uint32_t serial = 0;
    volume->label(&label, &serial);
    print_line("");
    if (!label.empty())
        print_line("Volume " + label);
    if (serial != 0)
        print_line("Volume Serial Number is " + serial_text(serial));
    if (!report.empty()) {
        print_line("");
        std::fputs(report.c_str(), stdout);
        if (report.back() != '\n')
            std::fputc('\n', stdout);
    }
    if (status != 0) {
        if (!repair) {
            print_line("Errors found, F parameter not specified");
            print_line("Corrections will not be written to disk");
        }
        session.failed = true;
    }

    long long unit = space.cluster_bytes();
    Usage usage;
    walk(volume, "\\", unit, device_of(volume, "\\"), 0, &usage);
    long long total = static_cast<long long>(space.total_clusters) * unit;
    int width = static_cast<int>(format("%lld", total).size()) + 1;
    if (width < 11)
        width = 11;
    auto figure = [&](long long n, const std::string& text) {
        print_line(format("%*lld %s", width, n, text.c_str()));
    };
    print_line("");
    figure(total, "bytes total disk space");
    if (usage.hidden_files > 0)
        figure(usage.hidden_bytes, format("bytes in %lld hidden files", usage.hidden_files));
    if (usage.directories > 0)
        figure(usage.directory_bytes, format("bytes in %lld directories", usage.directories));
    figure(usage.user_bytes, format("bytes in %lld user files", usage.user_files));
    figure(space.free_bytes(), "bytes available on disk");
    print_line("");
    figure(unit, "bytes in each allocation unit");
    figure(static_cast<long long>(space.total_clusters), "total allocation units on disk");
    figure(static_cast<long long>(space.available_clusters), "available allocation units on disk");
    return status != 0 ? chkdsk_errors : 0;
}
