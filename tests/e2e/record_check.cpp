// A diskette's record against the diskette (see record_check.h).
#include "record_check.h"

#include <map>
#include <set>

#include "diskette_checks.h"
#include "file_io.h"
#include "hostdos/host/sha256.h"
#include "process_run.h"
#include "temp_folder.h"

namespace {

// The serial number in the boot sector of a FAT12/16 diskette.
std::uint32_t boot_serial(const std::string& image) {
    std::string bytes = read_file(image);
    if (bytes.size() < 512 || static_cast<unsigned char>(bytes[38]) != 0x29)
        return 0;
    std::uint32_t serial = 0;
    for (int i = 42; i >= 39; --i) serial = serial << 8 | static_cast<unsigned char>(bytes[i]);
    return serial;
}

// A member's bytes out of an archive's bytes, by unzip; false when unzip
// finds no such member.
bool member_bytes(const std::string& archive, const std::string& member, std::string* bytes) {
    TempFolder scratch("dfill-record-check");
    std::string zip = scratch.path("archive.zip");
    if (!write_file(zip, archive))
        return false;
    ProcessResult result = run_process({"unzip", "-p", zip, member});
    *bytes = std::move(result.output);
    return result.status == 0;
}

std::string describe(const RecordedFile& line) {
    return line.member.empty() ? line.name : line.name + " member " + line.member;
}

}  // namespace

RecordCheck check_record(const std::string& image, const std::string& record_path) {
    RecordCheck check;
    std::vector<RecordProblem> problems;
    std::string message;
    RecordStatus status = load_diskette_record(record_path, &check.record, &problems, &message);
    std::vector<std::string> names = image_file_paths(image);
    if (status == RecordStatus::missing) {
        if (!names.empty())
            check.problems.push_back(image + " holds files but has no record");
        return check;
    }
    if (status == RecordStatus::unreadable)
        check.problems.push_back(record_path + ": " + message);
    for (const RecordProblem& p : problems)
        check.problems.push_back(record_path + ": line " + std::to_string(p.line) + ": " +
                                 p.message);
    if (check.record.serial != boot_serial(image))
        check.problems.push_back(record_path + " has serial " + format_serial(check.record.serial) +
                                 ", its diskette " + format_serial(boot_serial(image)));
    std::set<std::string> named;
    std::map<std::string, std::string> files;  // read once each
    for (const RecordedFile& line : check.record.files) {
        if (!named.insert(line.name + "\n" + line.member).second)
            check.problems.push_back(describe(line) + " has two lines");
        if (!files.count(line.name) && !image_file_bytes(image, line.name, &files[line.name]))
            files[line.name] = "\n(none)";
        std::string bytes = files[line.name];
        bool there = bytes != "\n(none)" &&
                     (line.member.empty() || member_bytes(files[line.name], line.member, &bytes));
        if (!there) {
            check.problems.push_back(describe(line) + " is recorded but not on " + image);
            continue;
        }
        if (static_cast<std::int64_t>(bytes.size()) != line.size ||
            sha256_hex(bytes.data(), bytes.size()) != line.sha256)
            check.problems.push_back(describe(line) + " on " + image +
                                     " is not what its line says");
    }
    for (const std::string& name : names) {
        bool recorded = false;
        for (const RecordedFile& line : check.record.files) recorded |= line.name == name;
        if (!recorded)
            check.unrecorded.push_back(name);
    }
    return check;
}
