// The diskettes of a stack that were not given (see stack_check.h).
#include "restore/stack_check.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <set>

#include "hostdos/records/stack_list.h"

namespace {

std::string folder_of_source(const std::string& source) {
    struct stat st;
    if (stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return source;
    std::size_t slash = source.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : source.substr(0, slash);
}

std::string canonical(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    std::string out = real ? real : path;
    std::free(real);
    return out;
}

}  // namespace

StackCheck check_stacks(const std::vector<Diskette>& diskettes,
                        const std::vector<std::string>& sources) {
    std::map<std::string, StackList> lists;  // by stack
    std::set<std::string> folders;
    for (const std::string& source : sources) {
        std::string folder = folder_of_source(source);
        StackList list;
        std::string why;
        if (folders.insert(canonical(folder)).second && load_stack_list(folder, &list, &why))
            lists.emplace(list.stack, list);
    }
    std::map<std::string, std::set<int>> given;  // numbers by stack
    for (const Diskette& diskette : diskettes) {
        const DisketteRecord& record = diskette.record;
        if (!record.stack.empty()) {
            given[record.stack].insert(record.stack_number);
            continue;
        }
        for (const auto& [stack, list] : lists)
            for (const StackDiskette& listed : list.diskettes)
                if (listed.serial == record.serial && record.serial != 0)
                    given[stack].insert(listed.number);
    }
    StackCheck check;
    for (const auto& [stack, numbers] : given) {
        auto list = lists.find(stack);
        if (list == lists.end()) {
            int highest = *numbers.rbegin();
            for (int number = 1; number < highest; ++number)
                if (!numbers.count(number))
                    check.not_given.push_back({stack, number, std::string(), 0});
            check.unlisted.emplace_back(stack, highest);
            continue;
        }
        for (const StackDiskette& listed : list->second.diskettes)
            if (!numbers.count(listed.number))
                check.not_given.push_back({stack, listed.number, listed.name, listed.serial});
    }
    return check;
}
