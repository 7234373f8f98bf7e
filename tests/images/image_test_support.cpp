// Helpers for the image tests (see image_test_support.h).
#include "image_test_support.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hostdos/mtools_run.h"

TempFolder::TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dfill-images-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()))
        path = buffer.data();
    EXPECT_FALSE(path.empty()) << "mkdtemp failed";
}

TempFolder::~TempFolder() {
    if (path.empty())
        return;
    nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) {
            remove(p);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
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
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool host_file_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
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
    std::string bytes = read_host_file(image);
    std::vector<std::string> slots;
    for (std::size_t at = 19 * 512; at < 33 * 512 && at + 32 <= bytes.size(); at += 32)
        slots.push_back(bytes.substr(at, 32));
    return slots;
}
