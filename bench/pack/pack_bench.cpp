// The packing benchmark: 3,000 files (log-normal sizes from 1 KB to 1.2 MB
// around 40 KB, fixed seed) in 60 folders, packed with /S by a real dfill
// run in a pseudo-terminal onto the default A:, the diskette changer, driven
// through the menu: a, and between diskettes a key, f, a key, a. Prints the
// diskettes used, the lower bound (the sizes rounded up to 512 bytes, summed,
// over 1,457,664 and rounded up) and the number of failed copies (files not
// on exactly one diskette with their bytes).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "file_io.h"
#include "hostdos/image_volume.h"
#include "pack_workload.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::int64_t diskette_bytes = 1457664;

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    TempFolder folder("dfill_pack_bench");
    if (!folder.made()) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path root = folder.root();
    fs::path source = root / "source", data = root / "data";
    fs::create_directories(data);
    fs::create_directories(root / "home");
    std::vector<PackFile> files = make_pack_files(source, count, 60);
    std::int64_t rounded = 0;
    for (const PackFile& f : files) rounded += (f.size + 511) / 512 * 512;
    std::int64_t lower_bound = (rounded + diskette_bytes - 1) / diskette_bytes;

    MenuRun run = run_through_menu(DFILL_BIN, source, data, root / "home", files);
    if (!run.menu_shown)
        return 1;
    int status = run.status;
    double seconds = run.seconds;

    // Every file on exactly one diskette, byte for byte.
    fs::path changer = data / "dfill" / "A";
    std::map<std::string, const PackFile*> by_name;
    std::int64_t total = 0;
    for (const PackFile& f : files) {
        by_name[f.name] = &f;
        total += f.size;
    }
    std::map<std::string, int> copies;
    int images = 0;
    int failed = 0;
    while (true) {
        char name[32];
        std::snprintf(name, sizeof name, "DISK%03d.IMG", images + 1);
        if (!fs::exists(changer / name))
            break;
        ++images;
        auto volume = make_image_volume((changer / name).string());
        std::vector<DosEntry> entries;
        volume->list_directory("\\", &entries);
        for (const DosEntry& e : entries) {
            if (e.attribute & 0x18)
                continue;
            ++copies[e.dos_name];
            HostFile copy;
            std::string message;
            auto it = by_name.find(e.dos_name);
            if (it == by_name.end() ||
                volume->open_for_reading("\\" + e.dos_name, &copy, &message) != 0 ||
                read_file(copy.path) != read_file(it->second->path.string()))
                ++failed;
        }
    }
    for (const PackFile& f : files)
        if (copies[f.name] != 1)
            ++failed;

    std::printf(
        "files:            %d in 60 folders, %lld bytes (%lld rounded up "
        "to 512)\n",
        count, static_cast<long long>(total), static_cast<long long>(rounded));
    std::printf("diskettes used:   %d\n", images);
    std::printf("lower bound:      %lld\n", static_cast<long long>(lower_bound));
    std::printf("failed copies:    %d\n", failed);
    std::printf("whole run:        %.1f s, exit status %d\n", seconds, status);
    return images == lower_bound && failed == 0 && status == 0 ? 0 : 1;
}
