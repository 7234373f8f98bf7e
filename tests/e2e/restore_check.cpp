// dfill-restore run as a user runs it, and the trees compared.
#include "restore_check.h"

#include <algorithm>
#include <map>

#include "file_io.h"
#include "process_run.h"

namespace fs = std::filesystem;

namespace {

// Every regular file below root, by its path below root.
std::map<std::string, std::string> files_below(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file())
            files[fs::relative(it->path(), root).string()] = read_file(it->path().string());
    return files;
}

}  // namespace

RestoreCheck restore_and_compare(const fs::path& changer, const fs::path& source,
                                 const fs::path& target, const std::vector<std::string>& skipped) {
    RestoreCheck check;
    ProcessOptions options;
    options.capture_errors = true;
    options.timeout_ms = 600000;
    ProcessResult restored =
        run_process({DFILL_RESTORE, changer.string(), target.string()}, options);
    check.status = restored.status;
    check.output = restored.output;
    std::map<std::string, std::string> want = files_below(source);
    std::map<std::string, std::string> got = files_below(target);
    for (const std::string& path : skipped) want.erase(path);
    check.source_files = static_cast<int>(want.size());
    for (const auto& [path, bytes] : want) {
        auto found = got.find(path);
        if (found == got.end())
            check.problems.push_back(path + ": not given back");
        else if (found->second != bytes)
            check.problems.push_back(path + ": other bytes");
        else
            ++check.identical;
    }
    for (const auto& [path, bytes] : got)
        if (!want.count(path) && std::find(skipped.begin(), skipped.end(), path) == skipped.end())
            check.problems.push_back(path + ": not in the source");
    return check;
}
