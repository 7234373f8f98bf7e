// Running the FAT tools as child processes (host_process.h): standard input
// from /dev/null, output collected, and an environment that points mtools
// at an empty configuration.
#include "hostdos/fat/mtools_run.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "hostdos/fat/fat_device.h"
#include "hostdos/fat/fat_image.h"
#include "hostdos/host/host_process.h"

extern char** environ;

namespace {

// The environment for a tool: the process's own, with the mtools settings
// replaced so that neither ~/.mtoolsrc nor /etc/mtools.conf applies, and the
// C locale so that reports read the same everywhere.
std::vector<std::string> tool_environment() {
    static const char* const replaced[] = {
        "MTOOLSRC=", "MTOOLS_SKIP_CHECK=", "LC_ALL=", "LANG=", "LANGUAGE="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool skip = false;
        for (const char* prefix : replaced)
            if (std::strncmp(*e, prefix, std::strlen(prefix)) == 0)
                skip = true;
        if (!skip)
            env.push_back(*e);
    }
    env.push_back("MTOOLSRC=/dev/null");
    env.push_back("MTOOLS_SKIP_CHECK=1");
    env.push_back("LC_ALL=C");
    return env;
}

}  // namespace

int run_fat_tool(const std::vector<std::string>& argv, std::string* output) {
    output->clear();
    // fsck.fat lives in /usr/sbin, which an ordinary user's PATH may not hold.
    std::string program = find_host_program(argv.at(0), "/usr/sbin:/sbin:/usr/bin:/bin", true);
    if (program.empty()) {
        *output = argv[0] + " is not installed";
        return -1;
    }
    std::vector<std::string> env = tool_environment();
    HostProgramRun run;
    run.path = program;
    run.argv = argv;
    run.environment = &env;
    run.input_from_null = true;
    run.output = output;
    return run_host_program(run);
}

namespace {

// Whether the boot sector at path lays the diskette out as DOS does for the
// format: FORMAT's figures, which other systems read the diskette by.
bool has_layout_of(const std::string& path, const DisketteFormat& format) {
    FatDevice device;
    unsigned char sector[512];
    FatGeometry g;
    return fat_device_open(path, false, &device) == 0 &&
           fat_device_read(device, 0, sector, sizeof sector) &&
           fat_parse_boot_sector(sector, 0, &g) && g.bytes_per_sector == 512 &&
           g.media == format.media && g.sectors_per_cluster == format.sectors_per_cluster &&
           g.root_entries == format.root_entries &&
           g.sectors_per_track == format.sectors_per_track && g.heads == format.heads &&
           g.total_sectors == format.total_sectors && g.fat_sectors == format.fat_sectors &&
           g.fat_count == 2 && g.cluster_count == format.clusters;
}

}  // namespace

int make_blank_diskette(const std::string& path, std::uint32_t serial, std::string* message,
                        const DisketteFormat& format) {
    char serial_text[9];
    std::snprintf(serial_text, sizeof serial_text, "%08X", static_cast<unsigned>(serial));
    struct stat st;
    bool device = stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    std::vector<std::string> argv = {"mformat"};
    if (!device)
        argv.push_back("-C");
    std::string kilobytes = std::to_string(format.kilobytes);
    for (const char* a : {"-i", path.c_str(), "-f", kilobytes.c_str(), "-N",
                          static_cast<const char*>(serial_text), "::"})
        argv.push_back(a);
    std::string output;
    int rc = run_fat_tool(argv, &output);
    if (rc != 0) {
        while (!output.empty() && output.back() == '\n') output.pop_back();
        *message = "Format failure on " + path + (output.empty() ? std::string() : ": " + output);
        return 1;
    }
    if (!has_layout_of(path, format)) {
        *message = "Format failure on " + path + ": mformat did not lay out a " + format.name +
                   " diskette as DOS does";
        return 1;
    }
    return 0;
}
