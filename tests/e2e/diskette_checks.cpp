// Independent looks at diskette images (see diskette_checks.h).
#include "diskette_checks.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "process_run.h"

namespace fs = std::filesystem;

int run_checking_tool(const std::vector<std::string>& argv, std::string* output) {
    ProcessOptions options;
    const char* path = getenv("PATH");
    options.env = {{"MTOOLSRC", "/dev/null"},
                   {"LC_ALL", "C"},
                   {"PATH", std::string(path ? path : "") + ":/usr/sbin:/sbin"}};
    options.unset = {"LD_PRELOAD", "MTOOLS_SKIP_CHECK"};
    options.capture_errors = true;
    ProcessResult result = run_process(argv, options);
    *output = std::move(result.output);
    return result.status;
}

std::vector<std::string> changer_images(const std::string& folder) {
    std::vector<std::string> images;
    for (int n = 1; n <= 999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "DISK%03d.IMG", n);
        fs::path path = fs::path(folder) / name;
        if (fs::exists(path))
            images.push_back(path.string());
    }
    return images;
}

std::vector<std::string> image_root_names(const std::string& image) {
    std::string output;
    std::vector<std::string> names;
    if (run_checking_tool({"mdir", "-b", "-i", image, "::"}, &output) != 0)
        return names;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            names.push_back(line.substr(line.rfind('/') + 1));
    return names;
}

std::vector<std::string> image_file_paths(const std::string& image) {
    std::string output;
    std::vector<std::string> paths;
    if (run_checking_tool({"mdir", "-/", "-b", "-i", image, "::"}, &output) != 0)
        return paths;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.size() > 3 && line.back() != '/')
            paths.push_back(line.substr(3));  // after "::/"
    return paths;
}

bool image_file_bytes(const std::string& image, const std::string& name, std::string* bytes) {
    ProcessOptions options;
    options.env = {{"MTOOLSRC", "/dev/null"}};
    options.unset = {"LD_PRELOAD", "MTOOLS_SKIP_CHECK"};
    ProcessResult result = run_process({"mtype", "-i", image, "::" + name}, options);
    *bytes = std::move(result.output);
    return result.status == 0;
}

bool image_clean(const std::string& image, std::string* report) {
    return run_checking_tool({"fsck.fat", "-n", image}, report) == 0;
}

namespace {

// Whether a process that has not ended is in the group: /proc/PID/stat
// gives "pid (name) state ppid pgrp ...". A zombie has ended; whoever
// adopted it may not reap it soon.
bool group_has_living_process(int group) {
    for (const auto& item : fs::directory_iterator("/proc")) {
        std::string name = item.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(item.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long ppid = 0, pgrp = 0;
        fields >> state >> ppid >> pgrp;
        if (pgrp == group && state != "Z" && state != "X")
            return true;
    }
    return false;
}

}  // namespace

bool wait_for_process_group(int group, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (group_has_living_process(group)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}
