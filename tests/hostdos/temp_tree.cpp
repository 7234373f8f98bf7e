// A temporary host folder for a test.
#include "temp_tree.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

static int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700);
    return remove(path);
}

TempTree::TempTree() {
    const char* tmp = getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    std::string pattern = base + "/dfill-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()))
        root_ = name.data();
    char* real = realpath(root_.c_str(), nullptr);
    if (real) {
        root_ = real;
        free(real);
    }
}

TempTree::~TempTree() {
    if (!root_.empty())
        nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempTree::path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempTree::make_folder(const std::string& relative) const {
    std::string sofar = root_;
    std::stringstream parts(relative);
    std::string part;
    while (std::getline(parts, part, '/')) {
        sofar += "/" + part;
        mkdir(sofar.c_str(), 0755);
    }
}

void TempTree::write(const std::string& relative, const std::string& bytes) const {
    std::string::size_type slash = relative.rfind('/');
    if (slash != std::string::npos)
        make_folder(relative.substr(0, slash));
    std::ofstream out(path(relative), std::ios::binary);
    out << bytes;
}

std::string TempTree::read(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool TempTree::exists(const std::string& relative) const {
    struct stat info;
    return lstat(path(relative).c_str(), &info) == 0;
}
