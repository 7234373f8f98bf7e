// What the system's tests share: a fixture that starts every test from a
// fresh process (zeroed ProgramState, empty fake world with drives A: and C:
// and the start folder C:\WORK), and helpers to run the entry routine and to
// build search records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "platform/dos.h"

struct CatalogEntry;

class SystemTest : public ::testing::Test {
   protected:
    void SetUp() override;
    void TearDown() override;
};

// The outcome of a whole run of the entry routine.
struct RunResult {
    int status = -1;
    bool left_through_end_process = false;  // leave_program or another exit
    bool ran_out_of_keys = false;
};

// Runs dfill_main with the arguments after the program's name.
RunResult run_dfill(const std::vector<std::string>& arguments);

FindRecord make_record(const std::string& name, std::int64_t size, unsigned char attribute = 0x20);
// The entries of file_list or dir_list, in list order.
std::vector<const CatalogEntry*> file_entries();
std::vector<const CatalogEntry*> dir_entries();
// "DIR_PATH|NAME" for each entry of file_list, in list order.
std::vector<std::string> file_list_paths();
std::vector<std::string> split_lines(const std::string& text);
// PKZIP.EXE in C:\TOOLS, the only folder of PATH, where /Z finds it.
void put_pkzip_on_path();
