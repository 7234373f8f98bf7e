// The files a changer's stack holds, read from the records beside its
// images: which records count (the image's own, of the folder's stack, not
// set aside) and which lines answer a question (the same host path, start
// folder, size and time, or the same piece).
#include "hostdos/records/stack_files.h"

#include <gtest/gtest.h>

#include "hostdos/fat/fat_image.h"
#include "hostdos/records/record_file.h"
#include "hostdos/records/stack_list.h"
#include "image_test_support.h"

namespace {

const std::string digest(64, 'a');

std::uint32_t serial_of(const std::string& image) {
    FatImage boot;
    std::string message;
    EXPECT_EQ(fat_open_boot_sector(image, &boot, &message), 0) << message;
    return boot.geometry.serial;
}

RecordedFile line(const std::string& name, const std::string& host_path, std::int64_t size,
                  std::int64_t mtime, const std::string& start = "/src") {
    RecordedFile f;
    f.name = name;
    f.size = size;
    f.mtime = mtime;
    f.sha256 = digest;
    f.start = start;
    f.host_path = host_path;
    return f;
}

// DISKnnn.IMG with its record, listing the lines given, of the stack named.
void make_diskette(const std::string& folder, int number, const std::string& stack,
                   const std::vector<RecordedFile>& lines, bool own_serial = true) {
    char name[16];
    std::snprintf(name, sizeof name, "DISK%03d", number);
    std::string image = folder + "/" + name + ".IMG";
    make_test_diskette(image);
    DisketteRecord record;
    record.serial = serial_of(image) + (own_serial ? 0 : 1);
    record.stack = stack;
    record.stack_number = number;
    record.files = lines;
    std::string message;
    ASSERT_TRUE(save_diskette_record(folder + "/" + name + ".TXT", record, &message, false))
        << message;
}

}  // namespace

TEST(StackFiles, AnswerForTheFilesOfTheStacksOwnRecords) {
    ScratchFolder temp;
    std::string folder = temp.root();
    RecordedFile member = line("B.ZIP", "/src/SUB/B.TXT", 200, 2000);
    member.member = "SUB/B.TXT";
    RecordedFile first_piece = line("BIG.001", "/src/BIG.BIN", 600, 3000);
    first_piece.piece = {1, 2, 0, 1000, digest};
    RecordedFile unknown = line("X.TXT", "", 5, 0, "");
    unknown.origin_unknown = true;
    make_diskette(folder, 1, "S", {line("A.TXT", "/src/A.TXT", 100, 1000), member, unknown});
    make_diskette(folder, 2, "S", {first_piece, line("A.TXT", "/src/A.TXT", 100, 1000)});
    make_diskette(folder, 3, "S", {line("C.TXT", "/src/C.TXT", 100, 1000)}, false);
    make_diskette(folder, 4, "S", {line("D.TXT", "/src/D.TXT", 100, 1000)});
    std::string aside, message;
    ASSERT_TRUE(set_record_aside(folder + "/DISK004.TXT", &aside, &message)) << message;
    make_diskette(folder, 5, "OTHER", {line("E.TXT", "/src/E.TXT", 100, 1000)});
    make_diskette(folder, 6, "", {line("F.TXT", "/src/F.TXT", 100, 1000)});
    StackList list;
    list.stack = "S";
    ASSERT_TRUE(save_stack_list(folder, list, &message)) << message;

    StackFiles files = load_stack_files(folder);
    EXPECT_EQ(files.diskettes, 3);  // 1, 2 and 6
    struct Row {
        const char* what;
        std::string host_path;
        std::int64_t size;
        std::int64_t mtime;
        std::string start;
        RecordedPiece piece;  // number 0: the whole file
        std::int64_t piece_size;
        int on;  // the diskette; 0 for none
    } rows[] = {
        {"a file on two: the first", "/src/A.TXT", 100, 1000, "/src", {}, 0, 1},
        {"its size changed", "/src/A.TXT", 101, 1000, "/src", {}, 0, 0},
        {"its time changed", "/src/A.TXT", 100, 1001, "/src", {}, 0, 0},
        {"a run started elsewhere", "/src/A.TXT", 100, 1000, "/", {}, 0, 0},
        {"an archive's member", "/src/SUB/B.TXT", 200, 2000, "/src", {}, 0, 1},
        {"the piece recorded", "/src/BIG.BIN", 1000, 3000, "/src", {1, 2, 0, 0, ""}, 600, 2},
        {"another piece", "/src/BIG.BIN", 1000, 3000, "/src", {2, 2, 600, 0, ""}, 400, 0},
        {"the whole of a pieced file", "/src/BIG.BIN", 1000, 3000, "/src", {}, 0, 0},
        {"a record not its image's", "/src/C.TXT", 100, 1000, "/src", {}, 0, 0},
        {"a record set aside", "/src/D.TXT", 100, 1000, "/src", {}, 0, 0},
        {"another stack's record", "/src/E.TXT", 100, 1000, "/src", {}, 0, 0},
        {"a record of no stack", "/src/F.TXT", 100, 1000, "/src", {}, 0, 6},
        {"a file of unknown origin", "", 5, 0, "", {}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StackFileQuery query;
        query.host_path = row.host_path;
        query.start = row.start;
        query.size = row.size;
        query.mtime = row.mtime;
        if (row.piece.number > 0) {
            query.piece = &row.piece;
            query.piece_size = row.piece_size;
        }
        const StackFileCopy* copy = find_stack_file(files, query);
        if (row.on == 0) {
            EXPECT_EQ(copy, nullptr);
            continue;
        }
        ASSERT_NE(copy, nullptr);
        char image[16];
        std::snprintf(image, sizeof image, "DISK%03d.IMG", row.on);
        EXPECT_EQ(copy->number, row.on);
        EXPECT_EQ(copy->image, image);
        EXPECT_EQ(copy->serial, serial_of(folder + "/" + image));
    }
}
