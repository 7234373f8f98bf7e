// dfill-restore: gets the files back from diskette images and their records.
// It rebuilds the tree below a target folder, every file under its host name
// and time, checked against its record (a file recorded in pieces joined
// from them), never replacing anything; or lists which diskette holds which
// file. Like cp, it says what went wrong with each
// file and goes on, and ends with a non-zero status when anything recorded is
// not back intact.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostdos/host/environment.h"
#include "hostdos/host/temporary_files.h"
#include "hostdos/records/record_text.h"
#include "restore/diskette_reader.h"
#include "restore/piece_join.h"
#include "restore/report.h"
#include "restore/restore_plan.h"
#include "restore/restore_sources.h"
#include "restore/stack_check.h"
#include "restore/target_tree.h"

namespace {

const char synopsis[] =
    "usage: dfill-restore [-v] SOURCE ... TARGET\n"
    "       dfill-restore --list SOURCE ...\n";

const char help[] =
    "\n"
    "SOURCE is a folder of diskette images with their records (a changer's, such\n"
    "as ~/.local/share/dfill/A), one image, or a folder files were copied to (a\n"
    "stick), which keeps its record at its top. Every recorded file comes back\n"
    "below TARGET at its path below the folder its run started in, under its\n"
    "host name and time, checked against the record's size and SHA-256; a file\n"
    "copied in pieces is joined from whichever diskettes hold them. Nothing in\n"
    "TARGET is replaced, and no link in it is followed. The diskettes of a stack\n"
    "that were not given are named.\n"
    "\n"
    "  -v      name each file restored\n"
    "  --list  print, for each recorded file, its host path, the diskette that\n"
    "          holds it, its name there and its member in the archive, by tabs;\n"
    "          for a piece of a file, which one as a fifth field (\"piece 2 of 3\")\n";

[[noreturn]] void usage() {
    std::fputs(synopsis, stderr);
    std::exit(1);
}

struct Options {
    bool list = false;
    bool verbose = false;
    std::vector<std::string> sources;
    std::string target;
};

Options parse_options(int argc, char** argv) {
    Options options;
    std::vector<std::string> operands;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            operands.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--list") {
            options.list = true;
        } else if (arg == "-v") {
            options.verbose = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(synopsis, stdout);
            std::fputs(help, stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "dfill-restore: unknown option %s\n", message_text(arg).c_str());
            usage();
        }
    }
    if (options.list) {
        if (operands.empty() || options.verbose)
            usage();
        options.sources = operands;
    } else {
        if (operands.size() < 2)
            usage();
        options.target = operands.back();
        operands.pop_back();
        options.sources = operands;
    }
    return options;
}

// Names each diskette of the stacks given that was not given, and counts it.
void say_not_given(const std::vector<Diskette>& diskettes, const Options& options, Report* report) {
    StackCheck check = check_stacks(diskettes, options.sources);
    for (const DisketteNotGiven& missing : check.not_given) {
        std::string which =
            "diskette " + std::to_string(missing.number) + " of the stack " + missing.stack;
        report_warning(report, missing.name.empty()
                                   ? which + " was not given"
                                   : missing.name + " (" + which + ", serial " +
                                         format_serial(missing.serial) + ") was not given");
        ++report->not_given;
    }
    for (const auto& [stack, highest] : check.unlisted)
        report_warning(report, "the stack " + stack +
                                   ": no list of its diskettes lies beside those given, so "
                                   "whether it has any after diskette " +
                                   std::to_string(highest) + " is not known");
}

int list_files(const std::vector<Diskette>& diskettes, Report* report) {
    for (const Diskette& diskette : diskettes)
        for (const RecordedFile& file : diskette.record.files) {
            std::vector<std::string> fields = {file.host_path, diskette.shown, file.name,
                                               file.member};
            if (file.piece.number != 0)
                fields.push_back(piece_text(file));
            report_fields(report, fields);
        }
    return report->problems == 0 && report->foreign_records == 0 && report->not_given == 0 ? 0 : 1;
}

// --- The restore -------------------------------------------------------------

struct Restore {
    const std::vector<Diskette>& diskettes;
    const Options& options;
    Report* report;
    int target_fd = -1;
    OpenDiskette open;
    Restore(const std::vector<Diskette>& d, const Options& o, Report* t)
        : diskettes(d), options(o), report(t) {}
};

std::string copy_name(const Restore& r, const RecordedCopy& copy) {
    const std::string& shown = r.diskettes[copy.diskette].shown;
    if (copy.file->piece.number != 0)
        return copy.file->name + " (" + piece_text(*copy.file) + ") on " + shown;
    if (copy.file->member.empty())
        return copy.file->name + " on " + shown;
    return "member " + copy.file->member + " of " + copy.file->name + " on " + shown;
}

std::string joined_reasons(const std::vector<std::string>& reasons) {
    std::string text;
    for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
    return text;
}

void warn_about(Restore* r, const RestoreItem& item, const std::string& text) {
    report_warning(r->report, item.path + ": " + text);
}

// A file in the target, but not in its place in the tree: counted, so that
// the run does not end as if the tree were whole, and said.
void say_unplaced(Restore* r, const RestoreItem& item) {
    if (item.unplaced)
        ++r->report->unplaced;
    if (!item.note.empty())
        warn_about(r, item, item.note);
}

// How one copy went: restored; no good, so the next copy is tried; or the
// target itself refused it (already said), which no other copy can mend.
enum class Attempt { restored, next, stop };

// A file to write the item into beside its place; false, said and counted,
// when none can be made.
bool start_aside(Restore* r, const RestoreItem& item, int folder_fd, AsideFile* aside) {
    std::vector<std::string> folders(item.parts.begin(), item.parts.end() - 1);
    std::string folder_path = r->options.target;
    for (const std::string& folder : folders) folder_path += "/" + folder;
    std::string why;
    if (create_aside(folder_fd, folder_path, aside, &why))
        return true;
    warn_about(r, item, why);
    ++r->report->not_written;
    return false;
}

// The file written aside and checked, put in its place.
Attempt settle(Restore* r, const RestoreItem& item, AsideFile* aside) {
    std::string why;
    int error = settle_aside(aside, item.parts.back(), item.mtime, &why);
    if (error == 0)
        return Attempt::restored;
    warn_about(r, item, why);
    ++(error == EEXIST ? r->report->left : r->report->not_written);
    return Attempt::stop;
}

Attempt try_copy(Restore* r, const RestoreItem& item, const RecordedCopy& copy, int folder_fd,
                 std::vector<std::string>* missing, std::vector<std::string>* failed) {
    const Diskette& diskette = r->diskettes[copy.diskette];
    const RecordedFile& want = *copy.file;
    if (!diskette.image_present) {
        missing->push_back(diskette.shown + " is not there");
        return Attempt::next;
    }
    std::string why;
    if (r->open.index != copy.diskette &&
        !open_diskette(diskette.image_path, diskette.shown, copy.diskette, &r->open, &why,
                       diskette.folder)) {
        failed->push_back(why);
        return Attempt::next;
    }
    report_progress(r->report, copy.diskette + 1, 0, 0);
    AsideFile aside;
    if (!start_aside(r, item, folder_fd, &aside))
        return Attempt::stop;
    ReadResult read = read_recorded_file(&r->open, want, aside.fd, &why);
    if (read == ReadResult::copied && !aside_matches(aside, want.size, want.sha256, &why)) {
        read = ReadResult::failed;
        why = copy_name(*r, copy) + ": " + why;
    }
    if (read != ReadResult::copied) {
        drop_aside(&aside);
        (read == ReadResult::absent ? missing : failed)->push_back(why);
        return Attempt::next;
    }
    return settle(r, item, &aside);
}

// The pieces of the file joined, when every one is on a diskette at hand.
Attempt try_pieces(Restore* r, const RestoreItem& item, int folder_fd,
                   std::vector<std::string>* missing, std::vector<std::string>* failed) {
    std::vector<std::string> out_of_reach = pieces_out_of_reach(r->diskettes, item);
    if (!out_of_reach.empty()) {
        missing->insert(missing->end(), out_of_reach.begin(), out_of_reach.end());
        return Attempt::next;
    }
    AsideFile aside;
    if (!start_aside(r, item, folder_fd, &aside))
        return Attempt::stop;
    if (!join_pieces(r->diskettes, item, &r->open, aside, r->report, missing, failed)) {
        drop_aside(&aside);
        return Attempt::next;
    }
    return settle(r, item, &aside);
}

void say_older(Restore* r, const RestoreItem& item) {
    for (const RecordedCopy& copy : item.older)
        warn_about(r, item, "older contents recorded as " + copy_name(*r, copy) + " not restored");
}

void restore_item(Restore* r, const RestoreItem& item) {
    Report* report = r->report;
    if (!item.refused.empty()) {
        warn_about(r, item, item.refused);
        ++report->refused;
        return;
    }
    if (item.sha256.empty()) {
        // In pieces, and no first piece says what the whole holds.
        warn_about(r, item, "missing: " + joined_reasons(pieces_out_of_reach(r->diskettes, item)));
        ++report->missing;
        say_older(r, item);
        return;
    }
    std::string why;
    bool link = false;
    int folder_fd = open_folder_for(r->target_fd, item.parts, &why, &link);
    if (folder_fd < 0) {
        warn_about(r, item, why);
        ++(link ? report->refused : report->not_written);
        return;
    }
    std::string what;
    Existing existing =
        look_at_existing(folder_fd, item.parts.back(), item.size, item.sha256, &what);
    if (existing != Existing::none) {
        close(folder_fd);
        if (existing == Existing::same) {
            ++report->already;
            report_progress(report, report->diskette, 1, 0);
            say_unplaced(r, item);
        } else {
            warn_about(r, item, "the target holds " + what + " of that name; left as it is");
            ++report->left;
        }
        return;
    }
    std::vector<std::string> missing, failed;
    Attempt attempt = Attempt::next;
    for (const RecordedCopy& copy : item.copies) {
        attempt = try_copy(r, item, copy, folder_fd, &missing, &failed);
        if (attempt != Attempt::next)
            break;
    }
    if (attempt == Attempt::next && item.piece_count > 0)
        attempt = try_pieces(r, item, folder_fd, &missing, &failed);
    close(folder_fd);
    if (attempt == Attempt::restored) {
        ++report->restored;
        report_progress(report, report->diskette, 1, item.size);
        if (r->options.verbose)
            report_line(report, item.path);
        say_unplaced(r, item);
        if (!failed.empty())
            warn_about(r, item, "restored from another copy; " + joined_reasons(failed));
    } else if (attempt == Attempt::next && !failed.empty()) {
        warn_about(r, item,
                   "failed its check: " + joined_reasons(failed) +
                       (missing.empty() ? "" : "; " + joined_reasons(missing)));
        ++report->failed;
    } else if (attempt == Attempt::next) {
        warn_about(r, item, "missing: " + joined_reasons(missing));
        ++report->missing;
    }
    say_older(r, item);
}

// "1 diskette", "3 diskettes".
std::string counted(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

void summarize(const Restore& r, const RestorePlan& plan) {
    const Report& t = *r.report;
    std::string text = std::to_string(t.restored + t.already) + " of " +
                       counted(plan.items.size(), "file") + " restored";
    if (t.already > 0)
        text += " (" + std::to_string(t.already) + " already there)";
    text += ", " + counted(static_cast<std::size_t>(t.bytes_done), "byte") + ", from " +
            counted(r.diskettes.size(), "diskette") + ", as below " + plan.base + ".";
    report_line(r.report, text);
    if (t.unplaced > 0)
        report_line(r.report, counted(static_cast<std::size_t>(t.unplaced), "file") +
                                  " of unknown origin " + (t.unplaced == 1 ? "is" : "are") +
                                  " below unrecorded/, by " +
                                  (t.unplaced == 1 ? "its name" : "their names") +
                                  " on the diskette (see above).");
    std::string not_restored;
    auto add = [&](long count, const char* what) {
        if (count > 0)
            not_restored += (not_restored.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    add(t.missing, "missing");
    add(t.failed, "failed the check");
    add(t.left, "left as found in the target");
    add(t.refused, "refused");
    add(t.not_written, "not written");
    if (!not_restored.empty())
        report_line(r.report, "Not restored: " + not_restored + ".");
    if (t.problems > 0)
        report_line(r.report, "Some records or images could not be read whole (see above).");
    if (t.not_given > 0)
        report_line(r.report, counted(static_cast<std::size_t>(t.not_given), "diskette") +
                                  " of their stacks " + (t.not_given == 1 ? "was" : "were") +
                                  " not given (see above).");
    if (t.foreign_records > 0)
        report_line(r.report,
                    "Some records are other diskettes' than the images beside them, "
                    "and are not used for those images (see above).");
}

int restore_files(const std::vector<Diskette>& diskettes, const Options& options, Report* report) {
    Restore r(diskettes, options, report);
    std::string why;
    r.target_fd = open_target(options.target, &why);
    if (r.target_fd < 0) {
        report_warning(report, why);
        return 1;
    }
    RestorePlan plan = plan_restore(diskettes);
    report->diskettes = static_cast<int>(diskettes.size());
    for (const RestoreItem& item : plan.items) restore_item(&r, item);
    close_diskette(&r.open);
    close(r.target_fd);
    report_end(report);
    summarize(r, plan);
    return report_all_intact(*report) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    remove_temporary_paths_on_signals();
    Report report;
    report_start(&report);
    std::vector<Diskette> diskettes =
        find_diskettes(options.sources, process_environment(), &report);
    if (diskettes.empty()) {
        if (report.problems == 0)
            report_warning(&report, "no diskette record found");
        return 1;
    }
    say_not_given(diskettes, options, &report);
    return options.list ? list_files(diskettes, &report)
                        : restore_files(diskettes, options, &report);
}
