// Temporary folders for the tests and benchmarks.
#include "temp_folder.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "file_io.h"

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;  // go on past what cannot be removed
}

}  // namespace

void remove_tree(const std::string& path) {
    // First every folder is made readable and writable on the way down, so
    // that the second walk can list and empty it.
    nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int type, struct FTW*) {
            if (type == FTW_D || type == FTW_DNR)
                chmod(p, 0700);
            return 0;
        },
        16, FTW_PHYS);
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

TempFolder::TempFolder(const std::string& prefix) {
    const char* tmp = getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return;
    root_ = name.data();
    if (char* real = realpath(root_.c_str(), nullptr)) {
        root_ = real;
        free(real);
    }
}

TempFolder::~TempFolder() {
    if (!root_.empty())
        remove_tree(root_);
}

std::string TempFolder::path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempFolder::make_folder(const std::string& relative) const {
    std::string sofar = root_;
    std::stringstream parts(relative);
    std::string part;
    while (std::getline(parts, part, '/')) {
        sofar += "/" + part;
        mkdir(sofar.c_str(), 0755);
    }
}

bool TempFolder::write(const std::string& relative, const std::string& bytes) const {
    std::string::size_type slash = relative.rfind('/');
    if (slash != std::string::npos)
        make_folder(relative.substr(0, slash));
    return write_file(path(relative), bytes);
}

std::string TempFolder::read(const std::string& relative) const {
    return read_file(path(relative));
}

bool TempFolder::exists(const std::string& relative) const {
    return file_exists(path(relative));
}
