// The changes made to a diskette's record (see record_changes.h).
#include "hostdos/records/record_changes.h"

#include "hostdos/records/record_file.h"
#include "hostdos/records/record_text.h"

namespace {

bool is_below(const std::string& name, const std::string& folder) {
    return name.size() > folder.size() && name[folder.size()] == '/' &&
           same_record_name(name.substr(0, folder.size()), folder);
}

// The record at path loaded whole, for a change; false (with why) when it
// must be left as it is.
bool load_for_change(const std::string& path, std::uint32_t serial, bool damage_allowed,
                     DisketteRecord* record, std::string* message) {
    std::vector<RecordProblem> problems;
    RecordStatus status = load_diskette_record(path, record, &problems, message);
    if (status == RecordStatus::unreadable)
        return false;
    if (status == RecordStatus::missing) {
        record->serial = serial;
        return true;
    }
    bool serial_read = true;
    for (const RecordProblem& p : problems)
        if (p.line == 0)
            serial_read = false;
    if (status == RecordStatus::damaged && (!damage_allowed || !serial_read)) {
        const RecordProblem& first = problems.front();
        *message = "The record " + path +
                   (first.line > 0 ? " (line " + std::to_string(first.line) + ")" : "") +
                   " cannot be read: " + first.message + "; it is left as it is";
        return false;
    }
    if (record->serial != serial) {
        *message = "The record " + path + " belongs to diskette " + format_serial(record->serial) +
                   ", not to this one (" + format_serial(serial) + "); it is left as it is";
        return false;
    }
    return true;
}

}  // namespace

void record_stored(DisketteRecord* record, const std::string& name,
                   const std::vector<RecordedFile>& lines) {
    std::string stored = record_name(name);
    bool plain = false;
    for (const RecordedFile& line : lines)
        if (line.member.empty())
            plain = true;
    auto replaced = [&](const RecordedFile& old) {
        if (!same_record_name(old.name, stored))
            return false;
        if (plain || old.member.empty())
            return true;
        for (const RecordedFile& line : lines)
            if (line.member == old.member)
                return true;
        return false;
    };
    std::vector<RecordedFile> kept;
    for (const RecordedFile& old : record->files)
        if (!replaced(old))
            kept.push_back(old);
    for (RecordedFile line : lines) {
        line.name = stored;
        line.line = 0;
        kept.push_back(line);
    }
    record->files.swap(kept);
}

void record_removed(DisketteRecord* record, const std::string& name) {
    std::string removed = record_name(name);
    std::vector<RecordedFile> kept;
    for (const RecordedFile& old : record->files)
        if (!same_record_name(old.name, removed) && !is_below(old.name, removed))
            kept.push_back(old);
    record->files.swap(kept);
}

void record_renamed(DisketteRecord* record, const std::string& name, const std::string& new_name) {
    std::string from = record_name(name);
    std::string to = record_name(new_name);
    record_removed(record, to);
    for (RecordedFile& line : record->files) {
        if (same_record_name(line.name, from))
            line.name = to;
        else if (is_below(line.name, from))
            line.name = to + line.name.substr(from.size());
    }
}

void record_cleared(DisketteRecord* record, std::uint32_t serial) {
    record->serial = serial;
    record->files.clear();
}

bool load_record_for_change(const std::string& record_path, std::uint32_t serial,
                            DisketteRecord* record, std::string* message) {
    if (record_path.empty()) {
        *record = DisketteRecord();
        record->serial = serial;
        return true;
    }
    return load_for_change(record_path, serial, false, record, message);
}

bool update_record_cleared(const std::string& record_path, std::uint32_t old_serial,
                           std::uint32_t new_serial, std::string* message) {
    if (record_path.empty())
        return true;
    DisketteRecord record;
    if (!load_for_change(record_path, old_serial, true, &record, message))
        return false;
    record_cleared(&record, new_serial);
    return save_diskette_record(record_path, record, message);
}
