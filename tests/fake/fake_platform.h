// A scripted platform linked in place of the real one: a keyboard whose keys
// become waiting at chosen moments, an 80x25 screen grid that renders what is
// printed, drives holding folder trees, scripted free-space figures, a log of
// every command line handed to the interpreter, and memory that runs out on
// demand. Tests drive it through these functions; the system sees only the
// platform headers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace fake {

// end_process throws this, carrying the exit status, so a run ends in tests.
struct ProcessEnded {
    int status;
};
// read_key throws this when no key is left, so a test never hangs (unless
// the keys are told to end: end_keys).
struct NoKeyLeft {};
// Thrown when the system polls the free space far more often than any test
// means it to: a loop that would never end.
struct Runaway {};

// Back to an empty world: no drives, no keys, a blank screen, COMSPEC set,
// no PATH, memory that never runs out.
void reset();
// Only the console back to its start: blank screen, no output, no keys, no
// moments; drives, commands and memory stay.
void reset_console();

// --- Keyboard ---
// Keys the user types while the system waits in read_key with nothing
// waiting: each is taken by one read_key, in order.
void type_keys(const std::string& keys);
// An extended key typed the same way: read_key gives 0, and the scan code
// then waits like a typed key.
void type_extended_key(int scan_code);
// Keys typed ahead: waiting at once (key_waiting sees them).
void press_now(const std::string& keys);
void press_extended_now(int scan_code);
int waiting_key_count();
int typed_key_count();  // keys typed and not read yet
// The keys come from a file or a pipe: keys_from_console reports 0 (the
// system then holds nothing for the eye and polls nothing).
void keys_from_file();
// Once the keys typed are read, read_key gives no_more_keys, as at the end
// of a file, instead of throwing NoKeyLeft.
void end_keys();

// --- Moments ---
using Action = std::function<void()>;
// Runs once, right after the n-th clear_screen (counted from 1).
void at_clear_screen(int n, Action action);
// Runs once, right after output holding the text is written.
void when_printed(const std::string& text, Action action);
// Runs during the n-th command that runs (counted from 1).
void during_command(int n, Action action);
// Runs during every command that runs whose line begins with the text; it
// is given the whole line.
using CommandAction = std::function<void(const std::string& line)>;
void on_command(const std::string& starts_with, CommandAction action);

// --- Screen ---
std::string row(int n);           // row n (from 1), trailing blanks dropped
std::vector<std::string> rows();  // all 25, trailing blanks dropped
std::string screen_text();        // the rows joined by "\n", blank rows at the end dropped
const std::string& output();      // every byte written, as written
int cursor_column();              // from 1
int cursor_row();                 // from 1
int clear_count();

// --- Drives and folders ---
// Paths are DOS paths with a drive: "C:\WORK\REPORT.TXT". Entries are
// reported by the search in the order they were added, after "." and ".."
// in every folder but a root.
void add_drive(char letter);
void refuse_drive(char letter);                       // select_drive does not accept it
void set_current_directory(const std::string& path);  // makes its drive current too
void add_folder(const std::string& path, unsigned char attribute = 0x10);
void add_file(const std::string& path, std::int64_t size, unsigned char attribute = 0x20);
void remove(const std::string& path);  // a file or an empty folder
void resize(const std::string& path, std::int64_t size);
// A file the user may not read (its search record says so), or a folder
// that cannot be listed (its search fails with access denied).
void make_unreadable(const std::string& path);
// What a search by pattern reports the entry to be on the host (FindRecord's
// host_kind: a link to a folder, a broken link, a diskette changer's folder
// or one of its files); a link is best added as a file of attribute 0x04,
// as the platform reports it.
void set_host_kind(const std::string& path, unsigned char kind);
bool exists(const std::string& path);
std::int64_t size_of(const std::string& path);                 // -1 when there is none
std::vector<std::string> names_in(const std::string& folder);  // in order
// The medium in the drive: its serial number for get_media_id (each drive
// has its own from the start); a drive whose medium cannot be read.
void set_serial(char letter, std::uint32_t serial);
std::uint32_t serial(char letter);
void fail_media_id(char letter);
// What the drive holds (get_drive_kind): drive_holds_changer for A: unless
// told otherwise, drive_holds_folder for every other drive. The name of the
// diskette in it (get_diskette_name): a changer's DISK001.IMG, DISK002.IMG
// ... as dothework puts new ones in, an image's DISK.IMG, a folder's
// FOLDER, unless set; a drive whose diskette has no name to tell.
void set_drive_kind(char letter, int kind);
void set_diskette_name(char letter, const std::string& name);
void fail_diskette_name(char letter);
// The blank diskette of a drive (get_blank_diskette): by default a changer's
// and an image's are 1.44M (2847 clusters of 512 bytes, 224 root entries,
// no label), and a folder has none.
void set_blank_diskette(char letter, const BlankDiskette& blank);
void no_blank_diskette(char letter);
// A file the records of the stack in the drive's changer list, on diskette
// `number` (named DISKnnn.IMG) of that serial, as copied from `path` (a DOS
// path) by a run started in `start`, or the piece of it given: find_on_stack
// answers for it when asked with that path, start, size and piece.
void put_on_stack(char letter, const std::string& path, std::int64_t size, int number,
                  std::uint32_t serial = 0, const StackPiece* piece = nullptr,
                  const std::string& start = "C:\\WORK");
// How many times find_on_stack was asked about the drive.
int stack_questions(char letter);
// A drive that shows a folder of another drive, as SUBST does: the true
// name of its root is that folder ("C:\WORK").
void show_folder_as_drive(char letter, const std::string& folder);
std::string current_directory();  // as get_current_directory gives it
int current_drive();
std::vector<std::string> search_patterns();  // every pattern given to find_first

// --- Free space ---
// Figures whose product is bytes, of a drive whose blank diskette holds
// blank bytes (by default as many, and at least 1,457,664).
DiskFreeSpace free_bytes(std::int64_t bytes, std::int64_t blank = -1);
// Each query of the drive takes the next figure; the last repeats. A missing
// figure is a failed query. A drive with no script reports 1,457,664 bytes.
void script_free_space(char letter, std::vector<std::optional<DiskFreeSpace>> figures);
int free_space_queries(char letter);
// The figures get_folder_free_space gives for a path, as typed ("A:\SUB\",
// case aside): each query of it takes the next, the last repeats, a missing
// one is a failed query (an empty script: every query fails). A path with
// no script is answered as get_disk_free_space answers for its drive.
void script_folder_free_space(const std::string& path,
                              std::vector<std::optional<DiskFreeSpace>> figures);
// Every path given to get_folder_free_space, upper case, in order.
std::vector<std::string> folder_free_space_queries();
// What get_drive_failure gives after a failed query of the drive (the text
// as the platform gives it, lines ended by "\n"); without it a failed query
// leaves nothing to say.
void set_drive_failure(char letter, const std::string& text);
// Runs before every query of any drive is answered; it may script the
// figures anew (a diskette model) or press keys.
void on_free_space_query(std::function<void(char letter)> hook);

// --- Environment and commands ---
void set_path(const std::string& path);  // PATH, entries separated by ';'
void set_comspec(bool set);              // unset: no command runs
// The commands the fake interpreter carries out on the drives, unless told
// not to (model_commands(false)): "xcopy SRC  X:" puts a file of SRC's name
// and size in X:'s current folder, and "xcopy SRC  X:SUB\DEEP\" in that
// folder below it, made when missing (errorlevel 1 when SRC is missing or
// a part of the folder is a file); "pkzip -a X:BASE.zip  SRC " and "pkzip
// -a X:SUB\BASE.zip  SRC " make or grow BASE.ZIP there (12 when SRC is
// missing); "piece SRC  X:NAME /P:n /L:bytes" puts NAME there, of the
// piece's size (1 when SRC is missing, 4 when it has no such piece); "copy
// X:NAME NUL" ends with 1 when NAME is missing; "erase X:*.*" takes the
// folder's files away, and "erase X:*.* /S" those of the folders below too
// and each folder below left empty; "dothework X: /u" puts a new diskette
// in (a new serial, no files), or formats the one in place (same serial)
// for a drive set so. Every other command ends with 0.
void model_commands(bool on);
void dothework_formats_in_place(char letter);
// A command whose line begins with the text ends with this errorlevel and
// does nothing of the model; -1 stands for an interpreter that cannot run.
void command_status(const std::string& starts_with, int status);
struct Command {
    std::string line;
    std::vector<std::string> screen;                 // the screen rows when it started
    std::map<std::string, std::string> environment;  // what set_environment_variable set
};
const std::vector<Command>& commands();  // the commands that ran
std::vector<std::string> command_lines();
const std::vector<std::string>& command_attempts();  // every line handed over

// --- Memory ---
void fail_memory_from(int n);              // the n-th allocation (from 1) and all later ones fail
void fail_memory_calls(int n, int count);  // allocations n to n+count-1 fail
int live_blocks();
int allocation_calls();

}  // namespace fake
