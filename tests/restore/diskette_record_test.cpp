// Tests of the diskette record: odd host names read back exactly, bad lines
// named by their numbers while the good ones are kept, the changes made as
// files are stored and removed, where a record lives, and its atomic rewrite.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>

#include "file_io.h"
#include "hostdos/records/image_names.h"
#include "hostdos/records/record_changes.h"
#include "hostdos/records/record_file.h"
#include "hostdos/records/record_location.h"
#include "hostdos/records/record_text.h"
#include "temp_folder.h"

namespace {

const std::string digest_a(64, 'a');
const std::string digest_b(64, 'b');

// A file found on a diskette without a line: of unknown origin.
RecordedFile found(const std::string& name) {
    RecordedFile file;
    file.name = name;
    file.size = 77;
    file.mtime = 1700000002;
    file.sha256 = digest_b;
    file.origin_unknown = true;
    return file;
}

RecordedFile recorded(const std::string& name, const std::string& member,
                      const std::string& host_path, const std::string& start = "/home/ann/work",
                      const std::string& digest = digest_a) {
    RecordedFile file;
    file.name = name;
    file.member = member;
    file.size = 1234;
    file.mtime = 1700000000;
    file.sha256 = digest;
    file.start = start;
    file.host_path = host_path;
    return file;
}

void expect_same_files(const std::vector<RecordedFile>& got,
                       const std::vector<RecordedFile>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("line of " + want[i].name + " " + want[i].member);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].member, want[i].member);
        EXPECT_EQ(got[i].size, want[i].size);
        EXPECT_EQ(got[i].mtime, want[i].mtime);
        EXPECT_EQ(got[i].sha256, want[i].sha256);
        EXPECT_EQ(got[i].start, want[i].start);
        EXPECT_EQ(got[i].host_path, want[i].host_path);
        EXPECT_EQ(got[i].origin_unknown, want[i].origin_unknown);
        EXPECT_EQ(got[i].piece.number, want[i].piece.number);
        EXPECT_EQ(got[i].piece.count, want[i].piece.count);
        EXPECT_EQ(got[i].piece.offset, want[i].piece.offset);
        EXPECT_EQ(got[i].piece.whole_size, want[i].piece.whole_size);
        EXPECT_EQ(got[i].piece.whole_sha256, want[i].piece.whole_sha256);
    }
}

// The names and members of a record, in order: "R.ZIP:SUB1/R.TXT R.TXT:".
std::string listing(const DisketteRecord& record) {
    std::string text;
    for (const RecordedFile& file : record.files)
        text += (text.empty() ? "" : " ") + file.name + ":" + file.member;
    return text;
}

const char good_head[] =
    "# dfill diskette record\n"
    "serial\tD15C-0001\n"
    "start\t/home/ann/work\n";
const char good_line[] =
    "file\tR.TXT\t\t5\t1700000000\t2023-11-14T22:13:20Z\t"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\tr.txt\n";

}  // namespace

// --- Odd names ----------------------------------------------------------------

TEST(DisketteRecord, ReadsOddHostNamesBackExactly) {
    struct Row {
        const char* what;
        std::string name;
    } rows[] = {
        {"a plain name", "photo.jpg"},
        {"a long name with spaces", "A long file name.text"},
        {"a dotfile", ".profile"},
        {"a tab", "a\tb"},
        {"a newline", "line\nbreak"},
        {"a carriage return", "dos\r"},
        {"a backslash", "back\\slash"},
        {"text that looks like an escape", "\\x41 and \\t"},
        {"bytes that are not UTF-8", std::string("\xff\xfe raw \x80", 9)},
        {"a cut UTF-8 sequence", "cut \xe2\x82"},
        {"an overlong slash", "over\xc0\xaflong"},
        {"a surrogate", "sur\xed\xa0\x80rogate"},
        {"UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x80"},
        {"a C1 control", "c1\xc2\x85"},
        {"control bytes", std::string("nul\0bell\a del\x7f", 14)},
        {"a leading blank", " lead"},
        {"a trailing blank", "trail "},
        {"only blanks", "   "},
        {"a folder ending in a blank", "folder /file"},
        {"a folder of odd bytes", "dir\tone/\xff/x"},
    };
    DisketteRecord record;
    record.serial = 0x12345678;
    std::vector<RecordedFile> want;
    for (const Row& row : rows) {
        want.push_back(recorded("F.TXT", "", "/home/ann/work/" + row.name));
        want.push_back(
            recorded("G.ZIP", row.name, "/elsewhere/" + row.name, "/home/ann/start \t\xff"));
    }
    // A file copied from another diskette has no host path.
    want.push_back(recorded("H.TXT", "", ""));
    record.files = want;
    std::string text = format_diskette_record(record);

    // Every line is one line of text a terminal shows as it is.
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        EXPECT_TRUE(c == '\n' || c == '\t' || c >= 0x20) << "a raw byte " << int(c);
        EXPECT_NE(c, 0x7F);
        lines += c == '\n';
    }
    EXPECT_GE(lines, want.size());

    DisketteRecord back;
    std::vector<RecordProblem> problems;
    EXPECT_TRUE(parse_diskette_record(text, &back, &problems));
    EXPECT_TRUE(problems.empty()) << problems.front().line << ": " << problems.front().message;
    EXPECT_EQ(back.serial, 0x12345678u);
    expect_same_files(back.files, want);
    EXPECT_GT(back.files.front().line, 0);
}

// In the record as little as reads back exactly; in a message, only what a
// terminal would not show as it is or would act on.
TEST(DisketteRecord, EscapesOnlyWhatMustBe) {
    struct Row {
        std::string bytes;
        const char* written;
        const char* shown;
    } rows[] = {
        {"SUB1/r.txt", "SUB1/r.txt", "SUB1/r.txt"},
        {"a b/c d", "a b/c d", "a b/c d"},
        {" a/ b /c ", "\\x20a/\\x20b\\x20/c\\x20", " a/ b /c "},
        {"t\tn\nr\rs\\", "t\\tn\\nr\\rs\\\\", "t\\tn\\nr\\rs\\"},
        {std::string("\xff\x01", 2), "\\xFF\\x01", "\\xFF\\x01"},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"\x1b[2J\xc2\x9b", "\\x1B[2J\\xC2\\x9B", "\\x1B[2J\\xC2\\x9B"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        EXPECT_EQ(record_escape(row.bytes), row.written);
        EXPECT_EQ(message_text(row.bytes), row.shown);
        std::string back;
        EXPECT_TRUE(record_unescape(row.written, &back));
        EXPECT_EQ(back, row.bytes);
    }
    for (const char* bad : {"\\", "a\\q", "\\x4", "\\xg0", "\\x"}) {
        std::string back;
        EXPECT_FALSE(record_unescape(bad, &back)) << bad;
    }
}

// Two runs from different folders wrote to the diskette: each start line
// applies to the lines below it; a file from outside its start is absolute.
// A found line has no start folder, and leaves the one in force as it is.
TEST(DisketteRecord, KeepsEachRunsStartFolder) {
    DisketteRecord record;
    record.files = {
        found("F.TXT"),
        recorded("A.TXT", "", "/home/ann/photos/a.txt", "/home/ann/photos"),
        found("G.TXT"),
        recorded("B.TXT", "", "/etc/hosts", "/home/ann/photos"),
        recorded("C.TXT", "", "/home/ann/docs/sub/c.txt", "/home/ann/docs"),
        recorded("D.TXT", "", "/home/ann/photos/d.txt", "/home/ann/photos"),
        recorded("E.TXT", "", "/e.txt", "/"),
        found("SUB/H.TXT"),
    };
    std::string text = format_diskette_record(record);
    EXPECT_NE(text.find("start\t/home/ann/photos\nfile\tA.TXT\t\t1234\t1700000000\t"
                        "2023-11-14T22:13:20Z\t" +
                        digest_a + "\ta.txt\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\t/etc/hosts\n"), std::string::npos);
    EXPECT_NE(text.find("start\t/home/ann/docs\n"), std::string::npos);
    EXPECT_NE(text.find("\tsub/c.txt\n"), std::string::npos);
    EXPECT_NE(text.find("start\t/\n"), std::string::npos);
    EXPECT_NE(text.find("\nfound\tG.TXT\t\t77\t1700000002\t2023-11-14T22:13:22Z\t" + digest_b +
                        "\t\nfile\tB.TXT\t"),
              std::string::npos)
        << text;
    std::size_t starts = 0;
    for (std::size_t at = text.find("\nstart\t"); at != std::string::npos;
         at = text.find("\nstart\t", at + 1))
        ++starts;
    EXPECT_EQ(starts, 4u) << "photos, docs, photos again and /, and none for a found line";
    DisketteRecord back;
    std::vector<RecordProblem> problems;
    EXPECT_TRUE(parse_diskette_record(text, &back, &problems));
    expect_same_files(back.files, record.files);

    // The lines appended after any of them read as the whole record does.
    for (std::size_t from = 0; from <= record.files.size(); ++from) {
        SCOPED_TRACE("lines from " + std::to_string(from));
        DisketteRecord before = record;
        before.files.resize(from);
        EXPECT_EQ(format_diskette_record(before) + format_record_lines(record.files, from), text);
    }
}

// A piece of a larger file reads back with which piece of what whole it is,
// in five fields after the host path; the whole's digest is "-" where its
// piece's command did not take it. Lines of whole files stay as they were.
TEST(DisketteRecord, KeepsWhichPieceOfAFileALineIs) {
    DisketteRecord record;
    record.serial = 0xD15C0001;
    RecordedFile first = recorded("REPORT.001", "", "/home/ann/work/report.pdf");
    first.piece = {1, 3, 0, 3702, digest_b};
    RecordedFile last = recorded("REPORT.003", "", "/home/ann/work/report.pdf");
    last.piece = {3, 3, 2468, 3702, ""};
    record.files = {first, recorded("R.TXT", "", "/home/ann/work/r.txt"), last};
    std::string text = format_diskette_record(record);
    const std::string times = "\t1234\t1700000000\t2023-11-14T22:13:20Z\t" + digest_a;
    EXPECT_NE(
        text.find("file\tREPORT.001\t" + times + "\treport.pdf\t1\t3\t0\t3702\t" + digest_b + "\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("file\tR.TXT\t" + times + "\tr.txt\n"), std::string::npos) << text;
    EXPECT_NE(text.find("file\tREPORT.003\t" + times + "\treport.pdf\t3\t3\t2468\t3702\t-\n"),
              std::string::npos)
        << text;
    DisketteRecord back;
    std::vector<RecordProblem> problems;
    EXPECT_TRUE(parse_diskette_record(text, &back, &problems));
    expect_same_files(back.files, record.files);
}

// --- Bad records ----------------------------------------------------------------

TEST(DisketteRecord, NamesEachBadLineAndKeepsTheGoodOnes) {
    const std::string digest(64, 'c');
    struct Row {
        const char* what;
        std::string line;
        const char* message;
    } rows[] = {
        {"an unknown kind of line", "folder\tX", "not a serial, stack, start, file or found line"},
        {"a stack without its number", "stack\tS", "a stack and a number from 1"},
        {"a stack numbered 0", "stack\tS\t0", "a stack and a number from 1"},
        {"a stack without a name", "stack\t\t3", "a stack and a number from 1"},
        {"too few fields", "file\tR.TXT\t\t5\t1\tT\t" + digest, "7 fields"},
        {"too many fields", "file\tR.TXT\t\t5\t1\tT\t" + digest + "\tr\tx", "7 fields"},
        {"a size that is no number", "file\tR.TXT\t\t5k\t1\tT\t" + digest + "\tr", "size"},
        {"a negative size", "file\tR.TXT\t\t-5\t1\tT\t" + digest + "\tr", "negative"},
        {"a size past 64 bits", "file\tR.TXT\t\t99999999999999999999\t1\tT\t" + digest + "\tr",
         "size"},
        {"a time that is no number", "file\tR.TXT\t\t5\t\tT\t" + digest + "\tr", "time"},
        {"a short digest", "file\tR.TXT\t\t5\t1\tT\tabc\tr", "SHA-256"},
        {"a digest of other letters", "file\tR.TXT\t\t5\t1\tT\t" + std::string(64, 'g') + "\tr",
         "SHA-256"},
        {"an empty name", "file\t\t\t5\t1\tT\t" + digest + "\tr", "name"},
        {"a name with an empty folder", "file\tA//R.TXT\t\t5\t1\tT\t" + digest + "\tr", "name"},
        {"a bad escape", "file\tR.TXT\t\t5\t1\tT\t" + digest + "\tr\\q", "escape"},
        {"an escape cut short", "file\tR.TXT\t\t5\t1\tT\t" + digest + "\tr\\x4", "escape"},
        {"a relative start", "start\thome/ann", "absolute"},
        {"a start of two fields", "start\t/a\t/b", "one folder"},
        {"a second serial", "serial\tD15C-0002", "second serial"},
        {"a found line with a host path", "found\tR.TXT\t\t5\t1\tT\t" + digest + "\tr",
         "neither a member nor a host path"},
        {"a found line with a member", "found\tR.ZIP\tR.TXT\t5\t1\tT\t" + digest + "\t",
         "neither a member nor a host path"},
        {"a found line of too few fields", "found\tR.TXT\t\t5\t1\tT\t" + digest,
         "a found line holds 7 fields"},
        {"a found line with piece fields",
         "found\tR.001\t\t5\t1\tT\t" + digest + "\t\t1\t2\t0\t9\t" + digest,
         "a found line holds 7 fields"},
        {"a piece line of too few fields", "file\tR.001\t\t5\t1\tT\t" + digest + "\tr\t1\t2",
         "12 for a piece"},
        {"a piece numbered 0", "file\tR.001\t\t5\t1\tT\t" + digest + "\tr\t0\t2\t0\t9\t-",
         "number and count"},
        {"a piece past its count", "file\tR.003\t\t5\t1\tT\t" + digest + "\tr\t3\t2\t0\t9\t-",
         "number and count"},
        {"a piece past its whole", "file\tR.002\t\t5\t1\tT\t" + digest + "\tr\t2\t2\t5\t9\t-",
         "inside the whole"},
        {"an offset that is no number", "file\tR.002\t\t5\t1\tT\t" + digest + "\tr\t2\t2\tx\t9\t-",
         "offset"},
        {"a first piece without the whole's digest",
         "file\tR.001\t\t5\t1\tT\t" + digest + "\tr\t1\t2\t0\t9\t-", "first piece"},
        {"a whole's digest cut short", "file\tR.002\t\t4\t1\tT\t" + digest + "\tr\t2\t2\t5\t9\tabc",
         "whole file's SHA-256"},
        {"a piece in an archive", "file\tR.ZIP\tR.001\t5\t1\tT\t" + digest + "\tr\t2\t2\t4\t9\t-",
         "no member"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string text = std::string(good_head) + good_line + row.line + "\n" + good_line;
        DisketteRecord record;
        std::vector<RecordProblem> problems;
        EXPECT_FALSE(parse_diskette_record(text, &record, &problems));
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].line, 5);
        EXPECT_NE(problems[0].message.find(row.message), std::string::npos) << problems[0].message;
        EXPECT_EQ(record.files.size(), 2u);
        EXPECT_EQ(record.serial, 0xD15C0001u);
    }
}

// A changer's diskette names its stack and its number there, after its
// serial; a diskette of none, and records written before stacks, have no
// such line. Formatting the diskette keeps it in its stack.
TEST(DisketteRecord, KeepsTheStackItBelongsTo) {
    DisketteRecord record;
    record.serial = 0xD15C0001;
    record.stack = "20261226T215541Z-1D02-3578";
    record.stack_number = 7;
    record.files = {recorded("A.TXT", "", "/home/ann/photos/a.txt")};
    std::string text = format_diskette_record(record);
    EXPECT_NE(text.find("\nserial\tD15C-0001\nstack\t20261226T215541Z-1D02-3578\t7\n"),
              std::string::npos)
        << text;
    DisketteRecord back;
    std::vector<RecordProblem> problems;
    EXPECT_TRUE(parse_diskette_record(text, &back, &problems));
    EXPECT_EQ(back.stack, record.stack);
    EXPECT_EQ(back.stack_number, 7);
    expect_same_files(back.files, record.files);

    record.stack.clear();
    record.stack_number = 0;
    EXPECT_EQ(format_diskette_record(record).find("\nstack\t"), std::string::npos);

    EXPECT_FALSE(parse_diskette_record(text + "stack\tOTHER\t1\n", &back, &problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].message, "a second stack line");

    TempFolder folder;
    std::string path = folder.path("DISK007.TXT");
    ASSERT_TRUE(write_file(path, text));
    std::string message;
    ASSERT_TRUE(update_record_cleared(path, 0xD15C0001, 0xD15C0001, &message)) << message;
    ASSERT_EQ(load_diskette_record(path, &back, &problems, &message), RecordStatus::read);
    EXPECT_TRUE(back.files.empty());
    EXPECT_EQ(back.stack, "20261226T215541Z-1D02-3578");
    EXPECT_EQ(back.stack_number, 7);
}

TEST(DisketteRecord, NamesTheRecordWideProblems) {
    struct Row {
        const char* what;
        std::string text;
        int line;
        const char* message;
    } rows[] = {
        {"no serial", "# dfill diskette record\nstart\t/a\n", 0, "no serial"},
        {"a serial that is not one", "serial\tD15C-00012\n", 1, "serial"},
        {"a relative path before any start", std::string("serial\t00000000\n") + good_line, 2,
         "before any start"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DisketteRecord record;
        std::vector<RecordProblem> problems;
        EXPECT_FALSE(parse_diskette_record(row.text, &record, &problems));
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems[0].line, row.line);
        EXPECT_NE(problems[0].message.find(row.message), std::string::npos) << problems[0].message;
    }
}

TEST(DisketteRecord, ReadsLinesEndedByAnEditorOrCutShort) {
    std::string text = std::string(good_head) + good_line;
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& variant : {crlf, text.substr(0, text.size() - 1), text + "\n\n"}) {
        DisketteRecord record;
        std::vector<RecordProblem> problems;
        EXPECT_TRUE(parse_diskette_record(variant, &record, &problems));
        ASSERT_EQ(record.files.size(), 1u);
        EXPECT_EQ(record.files[0].host_path, "/home/ann/work/r.txt");
    }
}

// Garbage never crashes the reader (the sanitizer build watches for that).
TEST(DisketteRecord, SurvivesGarbage) {
    std::mt19937 random(7);
    std::string good = std::string(good_head) + good_line + good_line;
    for (int round = 0; round < 2000; ++round) {
        std::string text = good;
        for (int i = 0; i < 1 + round % 8; ++i) {
            std::size_t at = random() % text.size();
            if (random() % 3 == 0)
                text.erase(at, random() % 16);
            else
                text[at] = static_cast<char>(random() % 256);
        }
        DisketteRecord record;
        std::vector<RecordProblem> problems;
        parse_diskette_record(text, &record, &problems);
        for (const RecordProblem& p : problems) EXPECT_FALSE(p.message.empty());
        for (const RecordedFile& f : record.files) EXPECT_EQ(check_recorded_file(f), "");
    }
}

// --- Changes ----------------------------------------------------------------------

TEST(DisketteRecord, StoringAFileReplacesOnlyWhatItReplaced) {
    auto start = [] {
        DisketteRecord record;
        record.files = {recorded("R.ZIP", "SUB1/R.TXT", "/w/SUB1/r.txt"),
                        recorded("R.ZIP", "SUB2/R.TXT", "/w/SUB2/r.txt"),
                        recorded("A.TXT", "", "/w/a.txt"), recorded("SUB/B.TXT", "", "/w/b.txt")};
        return record;
    };
    struct Row {
        const char* what;
        std::string name;
        std::vector<RecordedFile> lines;
        const char* after;
    } rows[] = {
        {"a new plain file",
         "C.TXT",
         {recorded("", "", "/w/c.txt")},
         "R.ZIP:SUB1/R.TXT R.ZIP:SUB2/R.TXT A.TXT: SUB/B.TXT: C.TXT:"},
        {"a plain file over a plain file, named in another case",
         "a.txt",
         {recorded("", "", "/w/a2.txt")},
         "R.ZIP:SUB1/R.TXT R.ZIP:SUB2/R.TXT SUB/B.TXT: a.txt:"},
        {"a plain file over an archive",
         "R.ZIP",
         {recorded("", "", "/w/R.ZIP")},
         "A.TXT: SUB/B.TXT: R.ZIP:"},
        {"a plain file in a folder, named the DOS way",
         "\\SUB\\B.TXT",
         {recorded("", "", "/w/b2.txt")},
         "R.ZIP:SUB1/R.TXT R.ZIP:SUB2/R.TXT A.TXT: SUB/B.TXT:"},
        {"a member replaced",
         "R.ZIP",
         {recorded("", "SUB2/R.TXT", "/w/SUB2/r.txt")},
         "R.ZIP:SUB1/R.TXT A.TXT: SUB/B.TXT: R.ZIP:SUB2/R.TXT"},
        {"a member added",
         "R.ZIP",
         {recorded("", "R.TXT", "/w/r.txt")},
         "R.ZIP:SUB1/R.TXT R.ZIP:SUB2/R.TXT A.TXT: SUB/B.TXT: R.ZIP:R.TXT"},
        {"a plain file made an archive",
         "A.TXT",
         {recorded("", "X/A.TXT", "/w/X/a.txt")},
         "R.ZIP:SUB1/R.TXT R.ZIP:SUB2/R.TXT SUB/B.TXT: A.TXT:X/A.TXT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DisketteRecord record = start();
        record_stored(&record, row.name, row.lines);
        EXPECT_EQ(listing(record), row.after);
    }
}

TEST(DisketteRecord, RemovingAndFormattingDropLines) {
    DisketteRecord record;
    record.serial = 1;
    record.files = {recorded("R.ZIP", "SUB1/R.TXT", "/w/SUB1/r.txt"),
                    recorded("SUB/B.TXT", "", "/w/b.txt"), recorded("SUB/C/D.TXT", "", "/w/d.txt"),
                    recorded("SUBX.TXT", "", "/w/subx.txt")};
    record_removed(&record, "r.zip");
    EXPECT_EQ(listing(record), "SUB/B.TXT: SUB/C/D.TXT: SUBX.TXT:");
    record_removed(&record, "\\SUB");
    EXPECT_EQ(listing(record), "SUBX.TXT:");
    record_removed(&record, "NONE.TXT");
    EXPECT_EQ(listing(record), "SUBX.TXT:");
    record_cleared(&record, 2);
    EXPECT_EQ(listing(record), "");
    EXPECT_EQ(record.serial, 2u);
}

TEST(DisketteRecord, RenamingMovesTheLinesToTheNewName) {
    struct Row {
        const char* what;
        const char* name;
        const char* new_name;
        const char* after;
    } rows[] = {
        {"an archive's members, named the DOS way", "\\r.zip", "\\S.ZIP",
         "S.ZIP:SUB1/R.TXT S.ZIP:SUB2/R.TXT SUB/B.TXT: SUB/C/D.TXT: SUBX.TXT:"},
        {"a file in a folder", "SUB\\B.TXT", "SUB\\E.TXT",
         "R.ZIP:SUB1/R.TXT R.ZIP:SUB2/R.TXT SUB/E.TXT: SUB/C/D.TXT: SUBX.TXT:"},
        {"a folder: the lines below it, not a name that begins the same", "SUB", "NEW",
         "R.ZIP:SUB1/R.TXT R.ZIP:SUB2/R.TXT NEW/B.TXT: NEW/C/D.TXT: SUBX.TXT:"},
        {"onto a name with stale lines, which go", "SUBX.TXT", "SUB/B.TXT",
         "R.ZIP:SUB1/R.TXT R.ZIP:SUB2/R.TXT SUB/C/D.TXT: SUB/B.TXT:"},
        {"a file without lines", "NONE.TXT", "OTHER.TXT",
         "R.ZIP:SUB1/R.TXT R.ZIP:SUB2/R.TXT SUB/B.TXT: SUB/C/D.TXT: SUBX.TXT:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DisketteRecord record;
        record.files = {
            recorded("R.ZIP", "SUB1/R.TXT", "/w/SUB1/r.txt"),
            recorded("R.ZIP", "SUB2/R.TXT", "/w/SUB2/r.txt"), recorded("SUB/B.TXT", "", "/w/b.txt"),
            recorded("SUB/C/D.TXT", "", "/w/d.txt"), recorded("SUBX.TXT", "", "/w/subx.txt")};
        record_renamed(&record, row.name, row.new_name);
        EXPECT_EQ(listing(record), row.after);
    }
}

// --- Where it lives ----------------------------------------------------------------

TEST(DisketteRecord, LivesBesideItsImage) {
    struct Row {
        const char* image;
        const char* record;
    } rows[] = {
        {"/stack/DISK007.IMG", "/stack/DISK007.TXT"},
        {"/stack/disk007.img", "/stack/disk007.txt"},
        {"/x/X.IMG", "/x/X.IMG.TXT"},
        {"/x/floppy.img", "/x/floppy.img.txt"},
        {"/x/DISK1234.IMG", "/x/DISK1234.IMG.TXT"},
        {"/x/DISKABC.IMG", "/x/DISKABC.IMG.TXT"},
        {"/x/DISK001.IMA", "/x/DISK001.IMA.TXT"},
    };
    EnvironmentLookup none = [](const std::string&, std::string*) { return false; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.image);
        EXPECT_EQ(diskette_record_path(row.image, 1, none), row.record);
        EXPECT_EQ(diskette_image_for_record(row.record), row.image);
    }
    EXPECT_EQ(diskette_image_for_record("/x/README"), "");
    EXPECT_EQ(diskette_image_for_record("/x/.TXT"), "");
}

// One rule for what names an image, a record and a changer's diskette, for
// the drive table, the changer, the records and dfill-restore alike.
TEST(ImageNames, TellImagesRecordsAndTheChangersDiskettes) {
    struct Row {
        const char* name;
        bool image;
        bool record;
        int changer_image;
        int changer_record;
    } rows[] = {
        {"DISK007.IMG", true, false, 7, -1},   {"disk007.img", true, false, 7, -1},
        {"DISK007.TXT", false, true, -1, 7},   {"Disk999.Txt", false, true, -1, 999},
        {"floppy.ima", true, false, -1, -1},   {"/stack/X.IMG", true, false, -1, -1},
        {".IMG", false, false, -1, -1},        {".txt", false, false, -1, -1},
        {"DISK0007.IMG", true, false, -1, -1}, {"DISK07.IMG", true, false, -1, -1},
        {"DISKA07.IMG", true, false, -1, -1},  {"DISK007.IMA", true, false, -1, -1},
        {"XISK007.IMG", true, false, -1, -1},  {"DISK007.IMGX", false, false, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(has_image_suffix(row.name), row.image);
        EXPECT_EQ(has_record_suffix(row.name), row.record);
        EXPECT_EQ(changer_image_number(row.name), row.changer_image);
        EXPECT_EQ(changer_record_number(row.name), row.changer_record);
    }
    EXPECT_EQ(changer_image_name(7), "DISK007.IMG");
    EXPECT_EQ(changer_image_number(changer_image_name(999)), 999);
}

TEST(DisketteRecord, KeepsABlockDevicesRecordByItsSerial) {
    struct stat st;
    const char* device = "/dev/loop0";
    if (stat(device, &st) != 0 || !S_ISBLK(st.st_mode))
        GTEST_SKIP() << "no block device " << device << " to name";
    auto environment = [](const char* xdg, const char* home) {
        return EnvironmentLookup([=](const std::string& name, std::string* value) {
            const char* v = name == "XDG_DATA_HOME" ? xdg : name == "HOME" ? home : nullptr;
            if (v)
                *value = v;
            return v != nullptr;
        });
    };
    EXPECT_EQ(diskette_record_path(device, 0xD15C0001, environment("/data", "/home/ann")),
              "/data/dfill/records/D15C0001.TXT");
    EXPECT_EQ(diskette_record_path(device, 0xD15C0001, environment(nullptr, "/home/ann")),
              "/home/ann/.local/share/dfill/records/D15C0001.TXT");
    EXPECT_EQ(diskette_record_path(device, 0, environment("/data", "/home/ann")), "");
    EXPECT_EQ(diskette_record_path(device, 1, environment(nullptr, nullptr)), "");
}

// --- The file --------------------------------------------------------------------------

TEST(DisketteRecordFile, IsWrittenWholeOrNotAtAll) {
    TempFolder folder("dfill-record-test");
    ASSERT_TRUE(folder.made());
    std::string path = folder.path("DISK001.TXT");
    DisketteRecord record;
    record.serial = 0xD15C0001;
    record.files = {recorded("R.TXT", "", "/home/ann/work/r.txt")};
    std::string message;
    ASSERT_TRUE(save_diskette_record(path, record, &message)) << message;
    chmod(path.c_str(), 0640);
    std::string first = read_file(path);

    // A line that could not be read back refuses the whole record.
    DisketteRecord bad = record;
    bad.files.push_back(recorded("S.TXT", "", "relative/s.txt"));
    EXPECT_FALSE(save_diskette_record(path, bad, &message));
    EXPECT_NE(message.find("S.TXT"), std::string::npos) << message;
    EXPECT_EQ(read_file(path), first);

    record.files.push_back(recorded("S.TXT", "", "/home/ann/work/s.txt"));
    ASSERT_TRUE(save_diskette_record(path, record, &message)) << message;
    EXPECT_EQ(folder_names(folder.root()), std::vector<std::string>{"DISK001.TXT"});
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    DisketteRecord back;
    std::vector<RecordProblem> problems;
    EXPECT_EQ(load_diskette_record(path, &back, &problems, &message), RecordStatus::read);
    expect_same_files(back.files, record.files);
    EXPECT_EQ(load_diskette_record(folder.path("NONE.TXT"), &back, &problems, &message),
              RecordStatus::missing);
    folder.write("OTHER.TXT", "serial\t0\n");
    EXPECT_EQ(load_diskette_record(folder.path("OTHER.TXT"), &back, &problems, &message),
              RecordStatus::unreadable);
    EXPECT_NE(message.find("not a diskette record"), std::string::npos);
}

namespace {

// A change as a command makes it under the image's lock: the record loaded
// for the change, changed in memory, and saved.
bool change_record(const std::string& path, std::uint32_t serial,
                   const std::function<void(DisketteRecord*)>& change, std::string* message) {
    DisketteRecord before;
    if (!load_record_for_change(path, serial, &before, message))
        return false;
    DisketteRecord after = before;
    change(&after);
    return save_diskette_record_change(path, before, after, message);
}

}  // namespace

TEST(DisketteRecordFile, ChangesOnlyItsOwnDiskettesRecord) {
    TempFolder folder("dfill-record-test");
    ASSERT_TRUE(folder.made());
    std::string path = folder.path("deeper/X.IMG.TXT");
    std::string message;
    const std::uint32_t serial = 0xABCD0001;
    auto stored = [](const std::string& name, const RecordedFile& line) {
        return [=](DisketteRecord* record) { record_stored(record, name, {line}); };
    };
    auto removed = [](const std::string& name) {
        return [=](DisketteRecord* record) { record_removed(record, name); };
    };

    ASSERT_TRUE(change_record(
        path, serial, stored("R.ZIP", recorded("", "SUB1/R.TXT", "/w/SUB1/r.txt", "/w")), &message))
        << message;
    ASSERT_TRUE(change_record(path, serial,
                              stored("R.ZIP", recorded("", "SUB2/R.TXT", "/w/SUB2/r.txt", "/w")),
                              &message));
    ASSERT_TRUE(
        change_record(path, serial, stored("A.TXT", recorded("", "", "/w/a.txt", "/w")), &message));
    ASSERT_TRUE(change_record(path, serial, removed("A.TXT"), &message));
    DisketteRecord back;
    std::vector<RecordProblem> problems;
    ASSERT_EQ(load_diskette_record(path, &back, &problems, &message), RecordStatus::read);
    EXPECT_EQ(listing(back), "R.ZIP:SUB1/R.TXT R.ZIP:SUB2/R.TXT");
    EXPECT_EQ(back.serial, serial);

    // Another diskette's record, or one that cannot be read, is left alone.
    std::string before = read_file(path);
    EXPECT_FALSE(change_record(path, serial + 1,
                               stored("B.TXT", recorded("", "", "/w/b.txt", "/w")), &message));
    EXPECT_NE(message.find("belongs to diskette ABCD-0001"), std::string::npos) << message;
    EXPECT_FALSE(change_record(path, serial + 1, removed("R.ZIP"), &message));
    EXPECT_FALSE(update_record_cleared(path, serial + 1, serial + 1, &message));
    EXPECT_EQ(read_file(path), before);
    std::string damaged = before + "file\tbroken\n";
    write_file(path, damaged);
    EXPECT_FALSE(change_record(path, serial, removed("R.ZIP"), &message));
    EXPECT_NE(message.find("line"), std::string::npos) << message;
    EXPECT_EQ(read_file(path), damaged);

    // A format empties even a damaged record of its own diskette.
    ASSERT_TRUE(update_record_cleared(path, serial, serial, &message)) << message;
    ASSERT_EQ(load_diskette_record(path, &back, &problems, &message), RecordStatus::read);
    EXPECT_TRUE(back.files.empty());
    EXPECT_EQ(back.serial, serial);

    // No record kept: nothing to do.
    EXPECT_TRUE(change_record("", serial, removed("R.ZIP"), &message));
}
