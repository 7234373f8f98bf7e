// Helpers for the image tests (see image_test_support.h).
#include "image_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "hostdos/mtools_run.h"

ScratchFolder::ScratchFolder() : TempFolder("dfill-images-test") {
    EXPECT_TRUE(made()) << "mkdtemp failed";
}

std::string pattern_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 23);
    }
    return bytes;
}

void write_host_file(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(write_file(path, bytes)) << path;
}

void make_test_diskette(const std::string& path, const std::string& label) {
    std::vector<std::string> argv = {"mformat", "-C", "-i", path, "-f", "1440", "-N", "12345678"};
    if (!label.empty()) {
        argv.push_back("-v");
        argv.push_back(label);
    }
    argv.push_back("::");
    std::string output;
    ASSERT_EQ(run_fat_tool(argv, &output), 0) << output;
}

int mtools(const std::vector<std::string>& argv, std::string* output) {
    std::string ignored;
    return run_fat_tool(argv, output ? output : &ignored);
}

bool fsck_clean(const std::string& image, std::string* report) {
    std::string output;
    int rc = run_fat_tool({"fsck.fat", "-n", image}, &output);
    if (report)
        *report = output;
    return rc == 0;
}

long fsck_used_clusters(const std::string& image) {
    std::string output;
    run_fat_tool({"fsck.fat", "-n", image}, &output);
    std::size_t slash = output.rfind(" clusters");
    if (slash == std::string::npos)
        return -1;
    std::size_t sep = output.rfind('/', slash);
    std::size_t start = output.rfind(' ', sep);
    if (sep == std::string::npos || start == std::string::npos)
        return -1;
    return std::atol(output.substr(start + 1, sep - start - 1).c_str());
}

std::vector<std::string> raw_root_slots(const std::string& image) {
    // 1 reserved sector and two FATs of 9 sectors: the root starts at sector 19.
    std::string bytes = read_file(image);
    std::vector<std::string> slots;
    for (std::size_t at = 19 * 512; at < 33 * 512 && at + 32 <= bytes.size(); at += 32)
        slots.push_back(bytes.substr(at, 32));
    return slots;
}
