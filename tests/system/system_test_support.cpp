// The shared fixture and helpers of the system's tests.
#include "system_test_support.h"

#include <cstring>

#include "catalog/catalog.h"
#include "control/entry.h"
#include "program_state_reset.h"
#include "state/program_state.h"

void SystemTest::SetUp() {
    reset_program_state();
    fake::reset();
    fake::add_drive('A');
    fake::add_drive('C');
    fake::add_folder("C:\\WORK");
    fake::set_current_directory("C:\\WORK");
}

void SystemTest::TearDown() {
    reset_program_state();
    EXPECT_EQ(fake::live_blocks(), 0) << "catalogue memory left after the reset";
    fake::reset();
}

RunResult run_dfill(const std::vector<std::string>& arguments) {
    std::vector<std::vector<char>> storage;
    const std::string program = "/opt/bin/dfill";
    storage.emplace_back(program.c_str(), program.c_str() + program.size() + 1);
    for (const std::string& a : arguments)
        storage.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    RunResult result;
    try {
        result.status = dfill_main(static_cast<int>(storage.size()), argv.data());
    } catch (const fake::ProcessEnded& ended) {
        result.status = ended.status;
        result.left_through_end_process = true;
    } catch (const fake::NoKeyLeft&) {
        result.ran_out_of_keys = true;
    }
    return result;
}

FindRecord make_record(const std::string& name, std::int64_t size, unsigned char attribute) {
    FindRecord record;
    std::memset(&record, 0, sizeof record);
    record.attribute = attribute;
    record.size = size;
    std::strncpy(record.name, name.c_str(), sizeof record.name - 1);
    return record;
}

namespace {
std::vector<const CatalogEntry*> entries_of(const CatalogEntry* head) {
    std::vector<const CatalogEntry*> list;
    for (; head != nullptr; head = head->next) list.push_back(head);
    return list;
}
}  // namespace

std::vector<const CatalogEntry*> file_entries() {
    return entries_of(program_state.file_list);
}
std::vector<const CatalogEntry*> dir_entries() {
    return entries_of(program_state.dir_list);
}

std::vector<std::string> file_list_paths() {
    std::vector<std::string> paths;
    for (const CatalogEntry* e : file_entries())
        paths.push_back(std::string(e->dir_path) + "|" + e->find_record.name);
    return paths;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

void put_pkzip_on_path() {
    fake::add_folder("C:\\TOOLS");
    fake::add_file("C:\\TOOLS\\PKZIP.EXE", 1);
    fake::set_path("C:\\TOOLS");
}
