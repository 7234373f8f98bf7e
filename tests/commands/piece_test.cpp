// PIECE and COPY's joins through COMMAND.COM /c: a file cut into pieces onto
// a host folder and a diskette image, each piece whole or not there at all,
// its record line naming the piece; what PIECE refuses; and the pieces put
// together again with COPY /B A+B+C as a user at the DOS prompt would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "command_runner.h"
#include "hostdos/host/sha256.h"
#include "hostdos/records/record_text.h"

namespace {

const std::size_t whole_size = 1000000;
const std::size_t piece_size = 400000;  // three pieces: 400000, 400000 and 200000
const std::int64_t source_time = 1000000000;

class PieceTest : public ::testing::Test {
   protected:
    void SetUp() override {
        whole = random_bytes(whole_size, 3);
        write_file(world.source() + "/report.pdf", whole);
        set_mtime(world.source() + "/report.pdf", source_time);
        image = world.root() + "/b.img";
        RunResult made = run_shell("mformat -C -i '" + image + "' -f 1440 ::");
        ASSERT_EQ(made.status, 0) << made.output;
        world.env["DFILL_DRIVE_B"] = image;
    }
    std::string piece_bytes(int number) const {
        std::size_t offset = static_cast<std::size_t>(number - 1) * piece_size;
        return whole.substr(offset, std::min(piece_size, whole_size - offset));
    }
    // The files of the image, by name, with their bytes, read with mtools.
    std::map<std::string, std::string> image_files() {
        std::map<std::string, std::string> files;
        RunResult listed = run_shell("mdir -b -i '" + image + "' ::");
        std::string line;
        for (char c : listed.output) {
            if (c != '\n') {
                line += c;
                continue;
            }
            std::string name = line.substr(line.rfind('/') + 1);
            std::string copy = world.root() + "/tmp/out";
            run_shell("mcopy -n -i '" + image + "' '::" + name + "' '" + copy + "'");
            files[name] = read_file(copy);
            unlink(copy.c_str());
            line.clear();
        }
        return files;
    }
    // The image's record; none when no change was made.
    DisketteRecord image_record() {
        DisketteRecord record;
        std::vector<RecordProblem> problems;
        if (file_exists(image + ".txt")) {
            EXPECT_TRUE(parse_diskette_record(read_file(image + ".txt"), &record, &problems));
        }
        return record;
    }
    std::string line(int number, const char* target) const {
        return "piece D:\\REPORT.PDF  " + std::string(target) + " /P:" + std::to_string(number) +
               " /L:" + std::to_string(piece_size);
    }
    CommandWorld world;
    std::string whole;
    std::string image;
};

// Each piece lands whole under the base name and its number, in whatever
// order the pieces are asked for, on a host folder and on an image alike.
TEST_F(PieceTest, StoresEachPieceWholeOnEveryKindOfDrive) {
    for (const char* drive : {"A:", "B:"}) {
        SCOPED_TRACE(drive);
        for (int number : {3, 1, 2}) {
            RunResult result = world.run(line(number, drive));
            std::string said = "D:\\REPORT.PDF (piece " + std::to_string(number) + " of 3)";
            expect_run(result, 0, {"Reading source file(s)...", said.c_str(), "1 File(s) copied"});
        }
    }
    std::map<std::string, std::string> want = {{"REPORT.001", piece_bytes(1)},
                                               {"REPORT.002", piece_bytes(2)},
                                               {"REPORT.003", piece_bytes(3)}};
    EXPECT_EQ(folder_names_but_record(world.dest()),
              (std::vector<std::string>{"REPORT.001", "REPORT.002", "REPORT.003"}));
    for (const auto& [name, bytes] : want) {
        EXPECT_TRUE(read_file(world.dest() + "/" + name) == bytes) << name;
        EXPECT_EQ(mtime_of(world.dest() + "/" + name), source_time) << name;
    }
    EXPECT_TRUE(image_files() == want);
    EXPECT_EQ(read_file(world.source() + "/report.pdf"), whole);
}

// The record gives each piece its number, count and offset, its own size and
// digest, and the whole's host path, size and time; the first piece's
// command alone reads the whole for its digest.
TEST_F(PieceTest, RecordsWhichPieceOfWhatWholeEachIs) {
    for (int number : {2, 3, 1}) {
        RunResult result = world.run(line(number, "B:"));
        ASSERT_EQ(result.status, 0) << result.output;
    }
    DisketteRecord record = image_record();
    ASSERT_EQ(record.files.size(), 3u);
    for (const RecordedFile& file : record.files) {
        SCOPED_TRACE(file.name);
        int number = file.piece.number;
        ASSERT_GE(number, 1);
        EXPECT_EQ(file.name, "REPORT.00" + std::to_string(number));
        EXPECT_EQ(file.piece.count, 3);
        EXPECT_EQ(file.piece.offset, static_cast<std::int64_t>((number - 1) * piece_size));
        EXPECT_EQ(file.piece.whole_size, static_cast<std::int64_t>(whole_size));
        std::string bytes = piece_bytes(number);
        EXPECT_EQ(file.size, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(file.sha256, sha256_hex(bytes.data(), bytes.size()));
        EXPECT_EQ(file.piece.whole_sha256,
                  number == 1 ? sha256_hex(whole.data(), whole.size()) : std::string());
        EXPECT_EQ(file.host_path, world.source() + "/report.pdf");
        EXPECT_EQ(file.mtime, source_time);
    }
}

TEST_F(PieceTest, NamesItsTargetAsAskedOrByTheNumber) {
    write_file(world.source() + "/empty", "");
    mkdir((world.dest() + "/sub").c_str(), 0755);
    const struct {
        const char* line;
        const char* stored;  // below the destination
        std::string bytes;
    } rows[] = {
        {"piece D:REPORT.PDF A:PART.BIN /P:2 /L:400000", "PART.BIN", piece_bytes(2)},
        {"piece D:REPORT.PDF A:\\SUB /P:3 /L:400000", "sub/REPORT.003", piece_bytes(3)},
        {"piece D:REPORT.PDF A:NEW\\DEEP\\REPORT.002 /P:2 /L:400000", "NEW/DEEP/REPORT.002",
         piece_bytes(2)},
        {"piece D:REPORT.PDF A: /P:12 /L:10", "REPORT.012", whole.substr(110, 10)},
        {"piece D:REPORT.PDF A: /P:1 /L:2000000", "REPORT.001", whole},
        {"piece D:EMPTY A: /P:1 /L:10", "EMPTY.001", ""},
        {"piece D:REPORT.PDF A:BIG.NTH /P:1000 /L:10", "BIG.NTH", whole.substr(9990, 10)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        RunResult result = world.run(row.line);
        EXPECT_EQ(result.status, 0) << result.output;
        std::string stored = world.dest() + "/" + row.stored;
        EXPECT_TRUE(file_exists(stored)) << result.output;
        EXPECT_TRUE(read_file(stored) == row.bytes);
        unlink(stored.c_str());
    }
}

// What PIECE refuses it says in DOS's words, ends with DOS's errorlevel, and
// leaves nothing on the destination.
TEST_F(PieceTest, RefusesWhatItCannotDoAndStoresNothing) {
    write_file(world.source() + "/other.pdf", "other");
    write_file(world.source() + "/big.bin", random_bytes(2000000, 4));
    const struct {
        const char* line;
        int status;
        const char* said;
    } rows[] = {
        {"piece D:REPORT.PDF A:", 4, "Required parameter missing - /P:n"},
        {"piece D:REPORT.PDF A: /P:1", 4, "Required parameter missing - /L:bytes"},
        {"piece D:REPORT.PDF A: /P:0 /L:10", 4, "Invalid parameter - /P:0"},
        {"piece D:REPORT.PDF A: /P:1 /L:1k", 4, "Invalid parameter - /L:1K"},
        {"piece D:REPORT.PDF A: /P:1 /L:10 /Q", 4, "Invalid switch - /Q"},
        {"piece D:REPORT.PDF A: X: /P:1 /L:10", 4, "Invalid number of parameters"},
        {"piece D:REPORT.PDF A: /P:4 /L:400000", 4,
         "Invalid parameter - /P:4 (the file has 3 pieces of 400000 bytes)"},
        {"piece D:REPORT.PDF A: /P:1000 /L:10", 4, "piece 1000 needs a target file name"},
        {"piece D:NOPE.PDF A: /P:1 /L:10", 1, "File not found - D:NOPE.PDF"},
        {"piece D:*.PDF A: /P:1 /L:10", 4, "names more than one file"},
        {"piece D:REPORT.PDF Q: /P:1 /L:10", 4, "Invalid drive"},
        {"piece D:REPORT.PDF D:REPORT.PDF /P:1 /L:400000", 4, "File cannot be copied onto itself"},
        {"piece D:BIG.BIN B: /P:1 /L:1500000", 4, "Insufficient disk space"},
        {"piece D:BIG.BIN B:NEW\\BIG.001 /P:1 /L:1500000", 4, "Insufficient disk space"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        RunResult result = world.run(row.line);
        expect_run(result, row.status, {row.said}, {"1 File(s) copied"});
        EXPECT_TRUE(folder_names(world.dest()).empty());
        EXPECT_TRUE(image_files().empty());
        EXPECT_EQ(read_file(world.source() + "/report.pdf"), whole);
    }
    EXPECT_TRUE(image_record().files.empty());
}

// --- COPY's joins -----------------------------------------------------------

// The pieces copied off the diskette join back into the file, in any of
// the forms DOS takes; parts named by a pattern join in directory order.
TEST_F(PieceTest, CopyJoinsThePiecesBackWhole) {
    for (int number : {1, 2, 3}) ASSERT_EQ(world.run(line(number, "B:")).status, 0);
    write_file(world.source() + "/head.txt", "head ");
    write_file(world.source() + "/tail.txt", "tail");
    const struct {
        const char* line;
        const char* result;  // below the source folder
        std::string bytes;
    } rows[] = {
        {"copy /b B:REPORT.001+B:REPORT.002+B:REPORT.003 D:REPORT.NEW", "REPORT.NEW", whole},
        {"copy B:REPORT.001 + B:REPORT.002 +B:REPORT.003 D:SPACED.NEW /B", "SPACED.NEW", whole},
        {"copy /b B:REPORT.00?+D:TAIL.TXT D:PATTERN.NEW", "PATTERN.NEW", whole + "tail"},
        {"copy /b D:HEAD.TXT+D:TAIL.TXT", "head.txt", "head tail"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        RunResult result = world.run(row.line);
        expect_run(result, 0, {"        1 File(s) copied"});
        EXPECT_TRUE(read_file(world.source() + "/" + row.result) == row.bytes);
    }
    EXPECT_EQ(read_file(world.source() + "/tail.txt"), "tail");
    EXPECT_EQ(image_files().size(), 3u);
}

TEST_F(PieceTest, AJoinWithAMissingPartStoresNothing) {
    ASSERT_EQ(world.run(line(1, "A:")).status, 0);
    const struct {
        const char* line;
        int status;
        const char* said;
    } rows[] = {
        {"copy /b A:REPORT.001+A:REPORT.002 D:REPORT.NEW", 1, "File not found - A:REPORT.002"},
        {"copy A:REPORT.001+ +D:REPORT.PDF D:X.NEW D:Y.NEW", 1, "Too many parameters - D:Y.NEW"},
        {"copy +", 1, "Syntax error"},
        {"copy A:REPORT.001+D:REPORT.PDF D:X+Y", 1, "Syntax error"},
        {"copy /b A:REPORT.001+D:REPORT.PDF NUL", 0, "        1 File(s) copied"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        RunResult result = world.run(row.line);
        expect_run(result, row.status, {row.said});
        EXPECT_EQ(folder_names(world.source()), std::vector<std::string>{"report.pdf"});
        EXPECT_EQ(folder_names_but_record(world.dest()), std::vector<std::string>{"REPORT.001"});
    }
    EXPECT_TRUE(folder_names(world.root() + "/tmp").empty()) << "a joined copy left aside";
}

}  // namespace
