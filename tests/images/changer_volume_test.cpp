// The diskette changer: which image is in the drive, the blank one made when
// there is none, putting a new blank one in, and a second changer over the
// same folder (another process) seeing the change; the stack its diskettes
// make, in the list beside them and in each one's record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "hostdos/records/image_names.h"
#include "hostdos/records/record_file.h"
#include "hostdos/records/record_text.h"
#include "hostdos/records/stack_list.h"
#include "hostdos/volumes/image_volume.h"
#include "image_test_support.h"

namespace {

std::int64_t free_bytes(Volume* volume) {
    VolumeSpace space;
    std::string message;
    EXPECT_EQ(volume->free_space(&space, &message), 0) << message;
    return space.free_bytes();
}

std::vector<std::string> root_names(Volume* volume) {
    std::vector<DosEntry> entries;
    EXPECT_EQ(volume->list_directory("\\", &entries), 0);
    std::vector<std::string> names;
    for (const DosEntry& e : entries) names.push_back(e.dos_name);
    return names;
}

// An image holding one file named after it, so a test sees which is in the drive.
void make_marked_diskette(const std::string& folder, const std::string& image_name) {
    std::string image = folder + "/" + image_name;
    make_test_diskette(image);
    std::string marker = folder + "/marker";
    write_host_file(marker, image_name);
    ASSERT_EQ(mtools({"mcopy", "-i", image, marker, "::MARK"}), 0);
    unlink(marker.c_str());
}

// Made, the changer only looks: the folder and its first blank diskette are
// made by the first operation on the diskette in the drive.
TEST(Changer, AnEmptyOrMissingFolderGetsABlankFirstDiskette) {
    ScratchFolder temp;
    std::string folder = temp.root() + "/data/dfill/A";
    auto changer = make_changer_volume(folder);
    ASSERT_TRUE(changer);
    EXPECT_EQ(changer->kind(), VolumeKind::Changer);
    EXPECT_FALSE(file_exists(temp.root() + "/data")) << "made by naming the drive";
    std::string image = folder + "/DISK001.IMG";
    EXPECT_EQ(free_bytes(changer.get()), 1457664);
    ASSERT_TRUE(file_exists(image));
    EXPECT_TRUE(fsck_clean(image));
    std::string label;
    std::uint32_t serial = 0;
    ASSERT_EQ(changer->label(&label, &serial), 0);
    EXPECT_EQ(label, "");
    EXPECT_NE(serial, 0u);
    EXPECT_EQ(changer->host_description(), image);
}

TEST(Changer, TheHighestNumberedImageIsInTheDrive) {
    struct Row {
        const char* what;
        std::vector<std::string> images;
        std::string in_drive;
    } rows[] = {
        {"one", {"DISK001.IMG"}, "DISK001.IMG"},
        {"numbers, not listing order",
         {"DISK002.IMG", "DISK010.IMG", "DISK009.IMG"},
         "DISK010.IMG"},
        {"a gap", {"DISK001.IMG", "DISK005.IMG"}, "DISK005.IMG"},
        {"other names ignored",
         {"DISK002.IMG", "DISK0003.IMG", "DISK7.IMG", "DISK004.IMA", "XDISK009.IMG"},
         "DISK002.IMG"},
        {"any case", {"DISK001.IMG", "disk003.img"}, "disk003.img"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchFolder temp;
        for (const std::string& name : row.images) make_marked_diskette(temp.root(), name);
        auto changer = make_changer_volume(temp.root());
        std::string message;
        HostFile mark;
        ASSERT_EQ(changer->open_for_reading("\\MARK", &mark, &message), 0) << message;
        EXPECT_EQ(read_file(mark.path), row.in_drive);
        EXPECT_FALSE(file_exists(temp.root() + "/DISK001.IMG") &&
                     std::find(row.images.begin(), row.images.end(), "DISK001.IMG") ==
                         row.images.end())
            << "a blank was made though an image was there";
    }
}

// One changer volume asked again and again, as a long run asks it, while
// the folder changes behind it: each operation finds the diskette in the
// drive as a fresh look would.
TEST(Changer, TheDisketteInTheDriveFollowsTheFolderFromOneOperationToTheNext) {
    ScratchFolder temp;
    make_marked_diskette(temp.root(), "DISK001.IMG");
    auto changer = make_changer_volume(temp.root());
    auto in_drive = [&]() {
        HostFile mark;
        std::string message;
        if (changer->open_for_reading("\\MARK", &mark, &message) != 0)
            return "error: " + message;
        std::uint32_t serial = 0;
        std::string label;
        std::uint32_t from_label = 0;
        EXPECT_EQ(changer->media_id(&serial), 0);
        EXPECT_EQ(changer->label(&label, &from_label), 0);
        EXPECT_EQ(serial, from_label);
        return read_file(mark.path);
    };
    ASSERT_EQ(in_drive(), "DISK001.IMG");
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string in_drive;
    } steps[] = {
        {"nothing", [] {}, "DISK001.IMG"},
        {"the next number put in", [&] { make_marked_diskette(temp.root(), "DISK002.IMG"); },
         "DISK002.IMG"},
        {"a higher number put in by hand",
         [&] { make_marked_diskette(temp.root(), "DISK007.IMG"); }, "DISK007.IMG"},
        {"it taken out again", [&] { unlink((temp.root() + "/DISK007.IMG").c_str()); },
         "DISK002.IMG"},
        {"renamed higher",
         [&] {
             rename((temp.root() + "/DISK002.IMG").c_str(), (temp.root() + "/DISK003.IMG").c_str());
         },
         "DISK002.IMG"},
        {"the folder's other files changed",
         [&] { write_host_file(temp.root() + "/DISK003.TXT", "a record"); }, "DISK002.IMG"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(in_drive(), step.in_drive);
    }
}

TEST(Changer, InsertingABlankFilesTheOldDisketteAway) {
    ScratchFolder temp;
    auto changer = make_changer_volume(temp.root());
    std::string source = temp.root() + "/source";
    write_host_file(source, pattern_bytes(200000, 5));
    std::string message;
    ASSERT_EQ(changer->store_file("\\", "DATA.BIN", "data", source, 0, &message), 0) << message;
    std::string first = read_file(temp.root() + "/DISK001.IMG");

    // A second changer over the same folder stands for another process.
    auto other = make_changer_volume(temp.root());
    std::string inserted;
    ASSERT_EQ(changer_insert_blank(other.get(), &inserted, &message), 0) << message;
    EXPECT_EQ(inserted, "DISK002.IMG");
    EXPECT_EQ(read_file(temp.root() + "/DISK001.IMG"), first);
    EXPECT_EQ(free_bytes(changer.get()), 1457664);
    EXPECT_TRUE(root_names(changer.get()).empty());
    std::string label;
    std::uint32_t serial = 0;
    ASSERT_EQ(changer->label(&label, &serial), 0);
    std::uint32_t first_serial = 0;
    ASSERT_EQ(make_image_volume(temp.root() + "/DISK001.IMG")->media_id(&first_serial), 0);
    EXPECT_NE(serial, first_serial) << "two diskettes of one changer share a serial";

    ASSERT_EQ(changer->store_file("\\", "MORE.BIN", "more", source, 0, &message), 0) << message;
    ASSERT_EQ(changer_insert_blank(changer.get(), &inserted, &message), 0) << message;
    EXPECT_EQ(inserted, "DISK003.IMG");
    std::set<std::uint32_t> serials;
    for (const char* name : {"DISK001.IMG", "DISK002.IMG", "DISK003.IMG"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fsck_clean(temp.root() + "/" + name));
        ASSERT_EQ(make_image_volume(temp.root() + "/" + name)->media_id(&serial), 0);
        serials.insert(serial);
    }
    EXPECT_EQ(serials.size(), 3u) << "two diskettes of one changer share a serial";
    // Nothing half made is left in the folder.
    std::string listing;
    ASSERT_EQ(mtools({"mdir", "-b", "-i", temp.root() + "/DISK002.IMG", "::"}, &listing), 0);
    EXPECT_EQ(listing, "::/MORE.BIN\n");
}

std::uint32_t serial_of(const std::string& image) {
    std::uint32_t serial = 0;
    EXPECT_EQ(make_image_volume(image)->media_id(&serial), 0);
    return serial;
}

DisketteRecord record_at(const std::string& path) {
    DisketteRecord record;
    std::vector<RecordProblem> problems;
    std::string message;
    EXPECT_EQ(load_diskette_record(path, &record, &problems, &message), RecordStatus::read)
        << path << ": " << message;
    return record;
}

// Each diskette's record names its stack and its number there from the
// moment it is made, and the folder's list names every diskette of the
// stack with its serial. A list left by a stack moved away is set aside
// when the next first diskette starts a stack of its own.
TEST(Changer, ItsDiskettesKnowTheirStack) {
    ScratchFolder temp;
    std::string folder = temp.root() + "/A";
    mkdir(folder.c_str(), 0755);
    write_host_file(folder + "/STACK.TXT", "# dfill stack: of an earlier stack\nstack\tOLD\n");
    auto changer = make_changer_volume(folder);
    std::string inserted, message;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(changer_insert_blank(changer.get(), &inserted, &message), 0) << message;
    StackList list;
    std::string why;
    ASSERT_TRUE(load_stack_list(folder, &list, &why)) << why;
    EXPECT_NE(list.stack, "OLD");
    EXPECT_NE(list.stack.find(format_serial(serial_of(folder + "/DISK001.IMG"))), std::string::npos)
        << "made with its first diskette: " << list.stack;
    ASSERT_EQ(list.diskettes.size(), 3u);
    for (int number = 1; number <= 3; ++number) {
        SCOPED_TRACE(number);
        std::string image = folder + "/" + changer_image_name(number);
        const StackDiskette& diskette = list.diskettes[static_cast<std::size_t>(number - 1)];
        EXPECT_EQ(diskette.number, number);
        EXPECT_EQ(diskette.name, changer_image_name(number));
        EXPECT_EQ(diskette.serial, serial_of(image));
        DisketteRecord record = record_at(folder + "/DISK00" + std::to_string(number) + ".TXT");
        EXPECT_EQ(record.serial, diskette.serial);
        EXPECT_EQ(record.stack, list.stack);
        EXPECT_EQ(record.stack_number, number);
    }
    // A file stored keeps the record's stack.
    std::string source = temp.root() + "/source";
    write_host_file(source, "x");
    ASSERT_EQ(changer->store_file("\\", "X.TXT", "x", source, 0, &message), 0) << message;
    EXPECT_EQ(record_at(folder + "/DISK003.TXT").stack_number, 3);
    std::vector<std::string> aside;
    for (const std::string& name : folder_names(folder))
        if (name.rfind("STACK.TXT.old-", 0) == 0)
            aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(is_changer_file_name(aside[0]));
    EXPECT_TRUE(is_changer_file_name("STACK.TXT"));
}

// A stack begun before stacks were known (images without a list) gets a
// list with the next diskette, naming the diskettes already there.
TEST(Changer, AnOlderStackGetsItsListWithItsNextDiskette) {
    ScratchFolder temp;
    for (const char* name : {"DISK001.IMG", "DISK002.IMG"}) {
        std::vector<std::string> argv = {
            "mformat", "-C",   "-i", temp.root() + "/" + name,
            "-f",      "1440", "-N", name[6] == '1' ? "00000001" : "00000002",
            "::"};
        ASSERT_EQ(mtools(argv), 0);
    }
    auto changer = make_changer_volume(temp.root());
    std::string inserted, message;
    ASSERT_EQ(changer_insert_blank(changer.get(), &inserted, &message), 0) << message;
    StackList list;
    std::string why;
    ASSERT_TRUE(load_stack_list(temp.root(), &list, &why)) << why;
    ASSERT_EQ(list.diskettes.size(), 3u);
    EXPECT_EQ(list.diskettes[0].serial, 1u);
    EXPECT_EQ(list.diskettes[1].serial, 2u);
    EXPECT_EQ(list.diskettes[2].name, "DISK003.IMG");
    EXPECT_NE(list.stack.find("0000-0001"), std::string::npos) << list.stack;
    DisketteRecord record = record_at(temp.root() + "/DISK003.TXT");
    EXPECT_EQ(record.stack, list.stack);
    EXPECT_EQ(record.stack_number, 3);
}

TEST(Changer, InsertingIsRefusedWhereItCannotBeDone) {
    ScratchFolder temp;
    std::string message, inserted;
    std::string image = temp.root() + "/plain.img";
    make_test_diskette(image);
    auto plain = make_image_volume(image);
    EXPECT_NE(changer_insert_blank(plain.get(), &inserted, &message), 0);
    EXPECT_FALSE(message.empty());

    std::string full = temp.root() + "/full";
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    make_test_diskette(full + "/DISK999.IMG");
    auto changer = make_changer_volume(full);
    message.clear();
    EXPECT_NE(changer_insert_blank(changer.get(), &inserted, &message), 0);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(free_bytes(changer.get()), 1457664);
}

TEST(Changer, AFolderThatCannotBeMadeGivesAMessage) {
    ScratchFolder temp;
    std::string blocker = temp.root() + "/file";
    write_host_file(blocker, "not a folder");
    auto changer = make_changer_volume(blocker + "/A");
    ASSERT_TRUE(changer);
    VolumeSpace space;
    std::string message;
    EXPECT_NE(changer->free_space(&space, &message), 0);
    EXPECT_EQ(space.free_bytes(), 0);
    EXPECT_EQ(message.rfind("Not ready", 0), 0u) << message;
    std::string inserted;
    EXPECT_NE(changer_insert_blank(changer.get(), &inserted, &message), 0);
    EXPECT_EQ(read_file(blocker), "not a folder");
}

}  // namespace
