// dfill-restore run as a user runs it, and the trees compared.
#include "restore_check.h"

#include <set>

#include "file_io.h"
#include "process_run.h"

namespace fs = std::filesystem;

namespace {

// Every regular file below root (a link to a file counts as the file), by
// its path below root.
std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file())
            files.insert(fs::relative(it->path(), root).string());
    return files;
}

}  // namespace

RestoreCheck restore_and_compare(const fs::path& changer, const fs::path& source,
                                 const fs::path& target, bool every_file) {
    RestoreCheck check;
    ProcessOptions options;
    options.capture_errors = true;
    options.timeout_ms = 600000;
    ProcessResult restored =
        run_process({DFILL_RESTORE, changer.string(), target.string()}, options);
    check.status = restored.status;
    check.output = restored.output;
    std::set<std::string> got = files_below(target);
    check.restored = static_cast<int>(got.size());
    for (const std::string& path : got) {
        if (!fs::is_regular_file(source / path))
            check.problems.push_back(path + ": not in the source");
        else if (read_file((source / path).string()) != read_file((target / path).string()))
            check.problems.push_back(path + ": other bytes");
        else
            ++check.identical;
    }
    if (every_file)
        for (const std::string& path : files_below(source))
            if (!got.count(path))
                check.problems.push_back(path + ": not given back");
    return check;
}
