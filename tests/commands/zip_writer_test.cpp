// The ZIP writer that PKZIP uses instead of libzip, held against libzip
// itself: the archives it makes, new and updated, are libzip's byte for
// byte (libzip told to store what the writer stores: a file that deflating
// does not shrink), and an archive it cannot read plainly is left as it
// is, for libzip to take.
#include "commands/zip_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <string>
#include <vector>

#include "command_runner.h"

namespace {

struct Source {
    std::string name;
    std::string bytes;
};

// The archive at path as PKZIP's libzip path writes it, each file stored
// or deflated as the writer chose.
void write_with_libzip(const std::string& path, const std::vector<ZipAddition>& files) {
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), exists ? 0 : ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const ZipAddition& file : files) {
        zip_source_t* source = zip_source_file(zip, file.host_path.c_str(), 0, -1);
        zip_int64_t index =
            zip_file_add(zip, file.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_CP437);
        ASSERT_GE(index, 0);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                                 file.stored_as_is ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), static_cast<time_t>(file.mtime),
                           0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

std::vector<ZipAddition> additions_of(const TempFolder& folder, const std::vector<Source>& files) {
    std::vector<ZipAddition> out;
    for (const Source& f : files) {
        std::string path =
            folder.path("src-" + std::to_string(out.size()) + "-" + std::to_string(f.bytes.size()));
        write_file(path, f.bytes);
        out.push_back(ZipAddition{f.name, path, 1000000000 + 2 * static_cast<int>(out.size())});
    }
    return out;
}

TEST(ZipWriter, ArchivesComeOutAsLibzipMakesThem) {
    TempFolder folder;
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7) + " of a report\r\n";
    struct Step {
        const char* what;
        std::vector<Source> files;
        std::vector<bool> replaced;
        std::vector<bool> stored;  // random bytes do not deflate
    } steps[] = {
        {"a new archive",
         {{"REPORT.TXT", text}, {"SUB/DATA.BIN", random_bytes(70000, 3)}, {"EMPTY.DAT", ""}},
         {false, false, false},
         {false, true, false}},
        {"one member put in place of another, one added",
         {{"SUB/DATA.BIN", random_bytes(5000, 4)}, {"NEW.TXT", text.substr(0, 999)}},
         {true, false},
         {true, false}},
        {"the same name twice in one update",
         {{"TWICE.TXT", "one"}, {"TWICE.TXT", "two"}},
         {false, true},
         {false, true}},
    };
    std::string ours = folder.path("OURS.ZIP"), theirs = folder.path("THEIRS.ZIP");
    bool exists = false;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::vector<ZipAddition> files = additions_of(folder, step.files);
        std::string message;
        ASSERT_EQ(write_zip_archive(exists ? ours : std::string(), ours, &files, &message),
                  ZipWrite::Written)
            << message;
        write_with_libzip(theirs, files);
        exists = true;
        EXPECT_TRUE(read_file(ours) == read_file(theirs)) << "the archives differ";
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i].replaced, step.replaced[i]) << files[i].name;
            bool superseded = i + 1 < files.size() && files[i + 1].name == files[i].name;
            if (!superseded) {
                EXPECT_EQ(files[i].size, step.files[i].bytes.size()) << files[i].name;
                EXPECT_EQ(files[i].stored_as_is, step.stored[i]) << files[i].name;
            }
        }
        RunResult test = run_shell("unzip -t '" + ours + "'");
        EXPECT_EQ(test.status, 0) << test.output;
    }
    EXPECT_EQ(run_shell("unzip -p '" + ours + "' TWICE.TXT").output, "two");
    EXPECT_EQ(run_shell("unzip -p '" + ours + "' REPORT.TXT").output, text);
}

// Archives read other than plainly: left as they are, nothing written.
TEST(ZipWriter, WhatItCannotReadPlainlyIsLeftUntouched) {
    TempFolder folder;
    std::vector<ZipAddition> seed = additions_of(folder, {{"A.TXT", "some text, some text"}});
    std::string plain = folder.path("PLAIN.ZIP");
    write_with_libzip(plain, seed);
    std::string archive = read_file(plain);
    std::size_t end = archive.rfind("PK\x05\x06");
    ASSERT_NE(end, std::string::npos);
    struct Row {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"not an archive at all", "not an archive at all"},
        {"an end record of another disk",
         archive.substr(0, end + 4) + std::string("\x01\x00", 2) + archive.substr(end + 6)},
        {"bytes before the first member", "#!/bin/sh prefix\n" + archive},
        {"a ZIP64 locator before the end record",
         archive.substr(0, end) + "PK\x06\x07" + std::string(16, '\0') + archive.substr(end)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = folder.path("OLD.ZIP");
        write_file(path, row.bytes);
        std::vector<ZipAddition> files = additions_of(folder, {{"B.TXT", "more"}});
        std::string message;
        EXPECT_EQ(write_zip_archive(path, path, &files, &message), ZipWrite::Left);
        EXPECT_TRUE(read_file(path) == row.bytes);
    }
}

}  // namespace
