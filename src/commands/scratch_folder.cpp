// Temporary folders under TMPDIR (else /tmp), and a plain byte copy.
#include "commands/scratch_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "hostdos/host/file_contents.h"
#include "hostdos/host/temporary_files.h"

ScratchFolder::ScratchFolder() {
    std::string templ = temporary_folder() + "/dfill-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) {
        path = buffer.data();
        register_temporary_path(path, true);
    }
}

std::string ScratchFolder::file(const std::string& name) const {
    std::string file_path = path + "/" + name;
    register_temporary_path(file_path);
    return file_path;
}

ScratchFolder::~ScratchFolder() {
    if (path.empty())
        return;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* item = readdir(dir)) {
            std::string name = item->d_name;
            if (name != "." && name != "..")
                remove_temporary_file(path + "/" + name);
        }
        closedir(dir);
    }
    rmdir(path.c_str());
    unregister_temporary_path(path);
}

bool copy_host_file(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = copy_file_contents(in, out) == 0;
    close(in);
    if (close(out) != 0)
        ok = false;
    return ok;
}
