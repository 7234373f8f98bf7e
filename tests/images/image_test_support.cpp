// Helpers for the image tests (see image_test_support.h).
#include "image_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "hostdos/fat/mtools_run.h"
#include "process_run.h"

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

void set_fat12_entry(std::string* image_bytes, std::uint32_t cluster, std::uint32_t value) {
    for (std::size_t table : {512u, 512u + 9 * 512u}) {
        auto* t = reinterpret_cast<unsigned char*>(&(*image_bytes)[table]);
        std::size_t at = cluster + cluster / 2;
        if (cluster & 1) {
            t[at] = static_cast<unsigned char>((t[at] & 0x0F) | ((value & 0x0F) << 4));
            t[at + 1] = static_cast<unsigned char>(value >> 4);
        } else {
            t[at] = static_cast<unsigned char>(value);
            t[at + 1] = static_cast<unsigned char>((t[at + 1] & 0xF0) | (value >> 8));
        }
    }
}

int mtools(const std::vector<std::string>& argv, std::string* output) {
    std::string ignored;
    return run_fat_tool(argv, output ? output : &ignored);
}

bool mdir_reads_plainly(const std::string& image, std::string* output) {
    ProcessOptions options;
    options.env = {{"MTOOLSRC", "/dev/null"}};
    options.unset = {"MTOOLS_SKIP_CHECK"};
    options.capture_errors = true;
    ProcessResult result = run_process({"mdir", "-/", "-a", "-i", image, "::"}, options);
    if (output)
        *output = result.output;
    return result.status == 0;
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

bool fsck_clean_but_lost_clusters(const std::string& image, std::string* report) {
    std::string output;
    int rc = run_fat_tool({"fsck.fat", "-n", image}, &output);
    if (report)
        *report = output;
    if (rc == 0)
        return true;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        bool harmless = line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
                        line.rfind("Reclaimed ", 0) == 0 ||
                        line == "Leaving filesystem unchanged." ||
                        (line.find(" files, ") != std::string::npos &&
                         line.find(" clusters") != std::string::npos);
        if (!harmless)
            return false;
    }
    return rc == 1;
}

namespace {

std::string trimmed(const std::string& text) {
    std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// "::/SUB/A.TXT" for "\\SUB\\A.TXT".
std::string mtools_name(const std::string& dos_path) {
    std::string out = "::";
    for (char c : dos_path) out += c == '\\' ? '/' : c;
    return out;
}

}  // namespace

ImageTree image_files(const std::string& image) {
    // mdir's long listing, read for the 8.3 names it shows in its first
    // columns ("NAME     EXT  size date time [long name]").
    std::string listing;
    ImageTree tree;
    int rc = mtools({"mdir", "-/", "-a", "-i", image, "::"}, &listing);
    // An empty root is "not found" to mdir.
    if (rc != 0 && listing.find("File \"::\" not found") != std::string::npos)
        return tree;
    EXPECT_EQ(rc, 0) << listing;
    std::istringstream lines(listing);
    std::string line, dir;
    while (std::getline(lines, line)) {
        if (line.rfind("Directory for ::", 0) == 0) {
            dir = line.substr(16);
            for (char& c : dir)
                if (c == '/')
                    c = '\\';
            if (dir.empty() || dir.back() != '\\')
                dir += '\\';
            continue;
        }
        if (line.size() < 18 || line[0] == ' ' || line.rfind("Total files", 0) == 0)
            continue;
        std::string base = trimmed(line.substr(0, 8));
        std::string ext = trimmed(line.substr(9, 3));
        if (base == "." || base == "..")
            continue;
        std::string path = dir + base + (ext.empty() ? "" : "." + ext);
        if (line.compare(13, 5, "<DIR>") == 0) {
            tree[path + "\\"] = "<DIR>";
            continue;
        }
        std::string bytes;
        EXPECT_EQ(mtools({"mtype", "-i", image, mtools_name(path)}, &bytes), 0) << path;
        tree[path] = bytes;
    }
    return tree;
}

std::string mattrib_letters(const std::string& image, const std::string& dos_path) {
    std::string output;
    mtools({"mattrib", "-i", image, mtools_name(dos_path)}, &output);
    std::size_t colons = output.find("::");
    return colons == std::string::npos ? output : trimmed(output.substr(0, colons));
}
