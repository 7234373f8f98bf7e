// The scripted platform: the console and DOS services of the platform headers
// over an in-memory world that tests set up and read back.
#include "fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>

#include "platform/console.h"

namespace {

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;
constexpr int runaway_queries = 100000;

struct Keystroke {
    int code;
    bool extended;
};

struct Node {
    std::string name;
    unsigned char attribute = 0x10;
    std::int64_t size = 0;
    bool folder = true;
    bool unreadable = false;
    unsigned char host_kind = host_plain;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
};

struct Drive {
    std::unique_ptr<Node> root = std::make_unique<Node>();
    std::string current;  // below the root, without leading backslash: "WORK\SUB"
    bool refused = false;
    std::vector<std::optional<DiskFreeSpace>> free_script;
    int queries = 0;
    int script_start = 0;  // the query that takes the script's first figure
    std::uint32_t serial = 0;
    bool media_fails = false;
    bool formats_in_place = false;
    std::string shows;         // the folder of another drive it shows, for true names
    std::string failure_text;  // what a failed free-space query says
    bool last_query_failed = false;
    int kind = -1;              // as get_drive_kind gives it; -1: by the letter
    int diskette_number = 1;    // a changer's: one more with every dothework
    std::string diskette_name;  // set by the test; empty: by the kind
    bool name_fails = false;
    int blank_set = 0;  // 1: blank below, -1: none; 0: by the kind
    BlankDiskette blank{};
    struct OnStack {
        std::string path;  // upper case
        std::string start;
        std::int64_t size;
        StackPiece piece;  // number 0 for a whole file
        StackPlace place;
    };
    std::vector<OnStack> stack;
    int stack_questions = 0;
};

struct Match {
    std::string name;
    unsigned char attribute;
    std::int64_t size;
    bool unreadable = false;
    unsigned char host_kind = host_plain;
};

// The header in front of every block that allocate_memory hands out.
struct BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    std::uint64_t magic;
    std::uint64_t unused;  // keeps the block after it aligned as malloc's are
};
constexpr std::uint64_t live_block_magic = 0x6C69766520626C6BULL;

struct World {
    std::deque<int> waiting;
    std::deque<Keystroke> typed;
    bool console = true;
    bool keys_end = false;
    std::map<int, fake::Action> clear_actions;
    std::vector<std::pair<std::string, fake::Action>> print_actions;
    std::map<int, fake::Action> command_actions;
    std::vector<std::pair<std::string, fake::CommandAction>> prefix_actions;

    char grid[screen_rows][screen_columns];
    int column = 0;
    int row = 0;
    std::string output;
    int clears = 0;

    std::map<char, Drive> drives;
    char current_drive = 'C';
    std::vector<std::string> patterns;
    std::vector<std::vector<Match>> searches;
    int total_queries = 0;
    std::function<void(char)> query_hook;
    // Folder queries (get_folder_free_space) by the path upper-cased, and
    // every path asked, in order.
    struct FolderScript {
        std::vector<std::optional<DiskFreeSpace>> figures;
        int queries = 0;
    };
    std::map<std::string, FolderScript> folder_scripts;
    std::vector<std::string> folder_queries;

    std::string path;
    bool comspec = true;
    bool model = true;
    std::vector<std::pair<std::string, int>> statuses;
    std::vector<fake::Command> commands;
    std::vector<std::string> attempts;
    std::map<std::string, std::string> environment;

    int fail_from = 0;
    int fail_first = 0;
    int fail_count = 0;
    int allocations = 0;
    BlockHeader live_blocks{&live_blocks, &live_blocks, 0, 0};  // a ring of the live blocks
    int live_block_count = 0;

    World() { blank(); }
    void blank() {
        std::memset(grid, ' ', sizeof grid);
        column = row = 0;
    }
};

World& world() {
    static World w;
    return w;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(to_upper(static_cast<unsigned char>(c)));
    return text;
}

// --- Screen ---

void scroll() {
    World& w = world();
    std::memmove(w.grid[0], w.grid[1], sizeof w.grid - sizeof w.grid[0]);
    std::memset(w.grid[screen_rows - 1], ' ', screen_columns);
    w.row = screen_rows - 1;
}

void line_feed() {
    World& w = world();
    if (++w.row == screen_rows)
        scroll();
}

void put_char(char c) {
    World& w = world();
    if (c == '\n') {
        w.column = 0;
        line_feed();
    } else if (c == '\r') {
        w.column = 0;
    } else if (c == '\t') {
        do put_char(' ');
        while (w.column % 8 != 0);
    } else {
        w.grid[w.row][w.column] = c;
        if (++w.column == screen_columns) {
            w.column = 0;
            line_feed();
        }
    }
}

std::string grid_row(int index) {
    const World& w = world();
    std::string text(w.grid[index], screen_columns);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// --- Paths ---

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// Splits off the drive letter; the current drive when there is none.
char drive_of(std::string& path) {
    if (path.size() >= 2 && path[1] == ':') {
        char letter = static_cast<char>(to_upper(static_cast<unsigned char>(path[0])));
        path.erase(0, 2);
        return letter;
    }
    return world().current_drive;
}

Node* child_named(Node* folder, const std::string& name) {
    for (auto& child : folder->children)
        if (child->name == name)
            return child.get();
    return nullptr;
}

// The folder or file a path names, or null. An empty part (a doubled
// backslash) names nothing, as on DOS.
Node* resolve(std::string path, char* letter_out = nullptr) {
    World& w = world();
    path = upper(path);
    char letter = drive_of(path);
    if (letter_out)
        *letter_out = letter;
    auto found = w.drives.find(letter);
    if (found == w.drives.end())
        return nullptr;
    Drive& drive = found->second;
    Node* node = drive.root.get();
    std::string rest = path;
    if (!rest.empty() && rest[0] == '\\') {
        rest.erase(0, 1);
    } else if (!drive.current.empty()) {
        rest = rest.empty() ? drive.current : drive.current + "\\" + rest;
    }
    if (rest.empty())
        return node;
    for (const std::string& part : split(rest, '\\')) {
        if (part.empty() || !node->folder)
            return nullptr;
        if (part == ".")
            continue;
        if (part == "..") {
            if (node->parent)
                node = node->parent;
            continue;
        }
        node = child_named(node, part);
        if (!node)
            return nullptr;
    }
    return node;
}

std::string path_below_root(const Node* node) {
    std::string path;
    for (; node->parent; node = node->parent)
        path = path.empty() ? node->name : node->name + "\\" + path;
    return path;
}

Node* add_node(const std::string& path, bool folder, unsigned char attribute, std::int64_t size) {
    std::string text = upper(path);
    std::size_t cut = text.find_last_of('\\');
    if (cut == std::string::npos)
        std::abort();
    std::string parent_path = text.substr(0, cut);
    if (parent_path.size() == 2)
        parent_path += '\\';
    Node* parent = resolve(parent_path);
    if (!parent || !parent->folder)
        std::abort();  // a test set up a tree wrongly
    auto node = std::make_unique<Node>();
    node->name = text.substr(cut + 1);
    node->attribute = attribute;
    node->size = size;
    node->folder = folder;
    node->parent = parent;
    parent->children.push_back(std::move(node));
    return parent->children.back().get();
}

// --- Wildcards: the 11-character templates of DOS ---

std::string template_of(const std::string& pattern) {
    std::string result(11, ' ');
    std::size_t dot = pattern.find('.');
    std::string base = pattern.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : pattern.substr(dot + 1);
    auto fill = [&](const std::string& field, std::size_t at, std::size_t width) {
        for (std::size_t i = 0; i < field.size() && i < width; ++i) {
            if (field[i] == '*') {
                for (std::size_t j = i; j < width; ++j) result[at + j] = '?';
                return;
            }
            result[at + i] = field[i];
        }
    };
    fill(base, 0, 8);
    fill(extension, 8, 3);
    return result;
}

std::string padded_name(const std::string& name) {
    if (name == "." || name == "..")
        return name + std::string(11 - name.size(), ' ');
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    base.resize(8, ' ');
    extension.resize(3, ' ');
    return base + extension;
}

bool name_matches(const std::string& name, const std::string& pattern) {
    std::string want = template_of(upper(pattern));
    std::string have = padded_name(name);
    for (int i = 0; i < 11; ++i)
        if (want[i] != '?' && want[i] != have[i])
            return false;
    return true;
}

bool attribute_matches(unsigned char attribute, int mask) {
    if (attribute & 0x08)
        return (mask & 0x08) != 0;
    return (attribute & 0x16 & ~mask) == 0;
}

void fill_record(FindRecord* record, int search, int position, const Match& match) {
    std::memcpy(record->search_state, &search, sizeof search);
    std::memcpy(record->search_state + sizeof search, &position, sizeof position);
    record->attribute = match.attribute;
    record->time = 0;
    record->date = 0;
    record->size = match.size;
    record->unreadable = match.unreadable ? 1 : 0;
    record->host_kind = match.host_kind;
    std::memset(record->name, 0, sizeof record->name);
    std::memcpy(record->name, match.name.c_str(),
                std::min(match.name.size(), sizeof record->name - 1));
}

int start_search(const std::string& pattern, int mask, FindRecord* record) {
    World& w = world();
    std::string text = upper(pattern);
    std::size_t cut = text.find_last_of('\\');
    std::string folder_path, name_pattern;
    if (cut == std::string::npos) {
        std::size_t colon = text.size() >= 2 && text[1] == ':' ? 2 : 0;
        folder_path = text.substr(0, colon);
        name_pattern = text.substr(colon);
    } else {
        folder_path = text.substr(0, cut == 2 && text[1] == ':' ? 3 : cut);
        if (cut == 0)
            folder_path = "\\";
        name_pattern = text.substr(cut + 1);
    }
    Node* folder = resolve(folder_path);
    if (!folder || !folder->folder)
        return 3;  // path not found
    if (folder->unreadable)
        return 5;  // access denied
    std::vector<Match> found;
    std::vector<Match> listing;
    if (folder->parent) {
        listing.push_back({".", 0x10, 0});
        listing.push_back({"..", 0x10, 0});
    }
    for (auto& child : folder->children)
        listing.push_back(
            {child->name, child->attribute, child->size, child->unreadable, child->host_kind});
    for (const Match& m : listing)
        if (name_matches(m.name, name_pattern) && attribute_matches(m.attribute, mask))
            found.push_back(m);
    if (found.empty())
        return 18;  // no more files
    w.searches.push_back(found);
    fill_record(record, static_cast<int>(w.searches.size()) - 1, 0, found[0]);
    return 0;
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '\\' || folder.back() == ':' ? folder + name : folder + "\\" + name;
}

Drive* drive_named(char letter) {
    auto found = world().drives.find(letter);
    return found == world().drives.end() ? nullptr : &found->second;
}

// The folder a destination like "A:" stands for: its drive's current folder.
Node* folder_of_drive_text(const std::string& text) {
    Node* node = resolve(text);
    return node != nullptr && node->folder ? node : nullptr;
}

// The folder a destination names ("A:", "A:SUB\DEEP\", "A:\SUB"), its
// folders made when they are not there, as XCOPY and PKZIP make them; null
// when a part of it is a file.
Node* folder_made(std::string text) {
    while (text.size() > 3 && text.back() == '\\') text.pop_back();
    if (Node* there = folder_of_drive_text(text))
        return there;
    std::size_t cut = text.find_last_of("\\:");
    if (cut == std::string::npos || cut + 1 == text.size())
        return nullptr;
    Node* parent = folder_made(text.substr(0, text[cut] == ':' || cut == 2 ? cut + 1 : cut));
    if (parent == nullptr || child_named(parent, upper(text.substr(cut + 1))) != nullptr)
        return nullptr;
    auto node = std::make_unique<Node>();
    node->name = upper(text.substr(cut + 1));
    node->parent = parent;
    parent->children.push_back(std::move(node));
    return parent->children.back().get();
}

// ERASE's work in one folder: its plain files go; with /S those of the
// folders below too, and each folder below that is left empty.
void erase_in(Node* folder, bool below) {
    auto& children = folder->children;
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](const std::unique_ptr<Node>& n) { return !n->folder; }),
                   children.end());
    if (!below)
        return;
    for (auto& child : children) erase_in(child.get(), true);
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](const std::unique_ptr<Node>& n) {
                                      return n->folder && n->children.empty();
                                  }),
                   children.end());
}

void put_file(Node* folder, const std::string& name, std::int64_t size, bool grow) {
    if (Node* existing = child_named(folder, name)) {
        existing->size = grow ? existing->size + size : size;
        return;
    }
    auto node = std::make_unique<Node>();
    node->name = name;
    node->attribute = 0x20;
    node->size = size;
    node->folder = false;
    node->parent = folder;
    folder->children.push_back(std::move(node));
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

std::string last_part(const std::string& path) {
    std::size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string folder_part(const std::string& path) {
    std::size_t cut = path.find_last_of("\\:");
    if (cut == std::string::npos)
        return std::string();
    return path.substr(0, path[cut] == ':' ? cut + 1 : cut);
}

// What the fake interpreter does with a command line, and its errorlevel.
int carry_out(const std::string& line) {
    std::vector<std::string> words = words_of(line);
    if (words.empty())
        return 0;
    std::string verb = upper(words[0]);
    if (verb == "XCOPY" && words.size() >= 3) {
        Node* source = resolve(words[1]);
        if (source == nullptr || source->folder)
            return 1;
        Node* target =
            words[2].back() == '\\' ? folder_made(words[2]) : folder_of_drive_text(words[2]);
        if (target == nullptr)
            return 1;
        put_file(target, source->name, source->size, false);
        return 0;
    }
    if (verb == "PKZIP" && words.size() >= 4) {
        Node* source = resolve(words[3]);
        if (source == nullptr || source->folder)
            return 12;
        Node* target = folder_made(folder_part(words[2]));
        if (target == nullptr)
            return 12;
        put_file(target, upper(last_part(words[2])), source->size, true);
        return 0;
    }
    if (verb == "PIECE" && words.size() >= 5) {
        Node* source = resolve(words[1]);
        Node* target = folder_of_drive_text(folder_part(words[2]));
        if (source == nullptr || source->folder || target == nullptr)
            return 1;
        std::int64_t number = std::atoll(words[3].c_str() + 3);  // /P:n
        std::int64_t bytes = std::atoll(words[4].c_str() + 3);   // /L:bytes
        std::int64_t offset = (number - 1) * bytes;
        if (number < 1 || bytes < 1 || (offset >= source->size && number > 1))
            return 4;
        put_file(target, upper(last_part(words[2])), std::min(bytes, source->size - offset), false);
        return 0;
    }
    if (verb == "COPY" && words.size() >= 3 && upper(words[2]) == "NUL") {
        Node* source = resolve(words[1]);
        return source != nullptr && !source->folder ? 0 : 1;
    }
    if ((verb == "ERASE" || verb == "DEL") && words.size() >= 2) {
        Node* folder = folder_of_drive_text(folder_part(words[1]));
        if (folder == nullptr)
            return 1;
        erase_in(folder, words.size() >= 3 && upper(words[2]) == "/S");
        return 0;
    }
    if (verb == "DOTHEWORK" && words.size() >= 2 && words[1].size() >= 2) {
        char letter = static_cast<char>(to_upper(static_cast<unsigned char>(words[1][0])));
        Drive* drive = drive_named(letter);
        if (drive == nullptr)
            return 1;
        drive->root->children.clear();
        drive->current.clear();
        if (!drive->formats_in_place) {
            ++drive->serial;
            ++drive->diskette_number;
        }
        return 0;
    }
    return 0;
}

}  // namespace

// ===== The platform operations =====

void clear_screen() {
    World& w = world();
    w.blank();
    int n = ++w.clears;
    auto found = w.clear_actions.find(n);
    if (found != w.clear_actions.end()) {
        fake::Action action = std::move(found->second);
        w.clear_actions.erase(found);
        action();
    }
}

void place_cursor(int column, int row) {
    World& w = world();
    if (column < 1 || column > screen_columns || row < 1 || row > screen_rows)
        return;
    w.column = column - 1;
    w.row = row - 1;
}

int read_key() {
    World& w = world();
    if (!w.waiting.empty()) {
        int code = w.waiting.front();
        w.waiting.pop_front();
        return code;
    }
    if (w.typed.empty() && w.keys_end)
        return no_more_keys;
    if (w.typed.empty())
        throw fake::NoKeyLeft{};
    Keystroke key = w.typed.front();
    w.typed.pop_front();
    if (!key.extended)
        return key.code;
    w.waiting.push_back(key.code);
    return 0;
}

int key_waiting() {
    return world().waiting.empty() ? 0 : 1;
}

int keys_from_console() {
    return world().console ? 1 : 0;
}

void console_write(const char* text, std::size_t length) {
    World& w = world();
    std::string written(text, length);
    w.output += written;
    for (char c : written) put_char(c);
    for (auto it = w.print_actions.begin(); it != w.print_actions.end(); ++it) {
        if (written.find(it->first) == std::string::npos)
            continue;
        fake::Action action = std::move(it->second);
        w.print_actions.erase(it);
        action();
        return;
    }
}

int find_first(const char* pattern, int attribute_mask, FindRecord* record) {
    world().patterns.push_back(pattern);
    return start_search(pattern, attribute_mask, record);
}

int find_next(FindRecord* record) {
    World& w = world();
    int search, position;
    std::memcpy(&search, record->search_state, sizeof search);
    std::memcpy(&position, record->search_state + sizeof search, sizeof position);
    if (search < 0 || search >= static_cast<int>(w.searches.size()))
        return 18;
    const std::vector<Match>& found = w.searches[search];
    if (++position >= static_cast<int>(found.size()))
        return 18;
    fill_record(record, search, position, found[position]);
    return 0;
}

int get_current_drive() {
    return world().current_drive - 'A' + 1;
}

void select_drive(int drive) {
    World& w = world();
    if (drive < 1 || drive > 26)
        return;
    auto found = w.drives.find(static_cast<char>('A' + drive - 1));
    if (found == w.drives.end() || found->second.refused)
        return;
    w.current_drive = found->first;
}

int get_disk_free_space(int drive, DiskFreeSpace* space) {
    World& w = world();
    if (++w.total_queries > runaway_queries)
        throw fake::Runaway{};
    if (drive < 1 || drive > 26)
        return 15;
    if (w.query_hook)
        w.query_hook(static_cast<char>('A' + drive - 1));
    auto found = w.drives.find(static_cast<char>('A' + drive - 1));
    if (found == w.drives.end())
        return 15;  // invalid drive
    Drive& d = found->second;
    int index = d.queries++ - d.script_start;
    d.last_query_failed = false;
    if (d.free_script.empty()) {
        *space = DiskFreeSpace{2847, 2847, 1, 512};
        return 0;
    }
    if (index >= static_cast<int>(d.free_script.size()))
        index = static_cast<int>(d.free_script.size()) - 1;
    const std::optional<DiskFreeSpace>& figure = d.free_script[index];
    if (!figure) {
        d.last_query_failed = true;
        return 15;
    }
    *space = *figure;
    return 0;
}

int get_folder_free_space(const char* path, DiskFreeSpace* space) {
    World& w = world();
    std::string text = upper(path ? path : "");
    w.folder_queries.push_back(text);
    if (text.size() < 2 || text[1] != ':' || text[0] < 'A' || text[0] > 'Z')
        return 15;
    auto script = w.folder_scripts.find(text);
    if (script == w.folder_scripts.end())
        return get_disk_free_space(text[0] - 'A' + 1, space);
    if (++w.total_queries > runaway_queries)
        throw fake::Runaway{};
    if (w.query_hook)
        w.query_hook(text[0]);
    Drive& d = w.drives[text[0]];
    std::vector<std::optional<DiskFreeSpace>>& figures = script->second.figures;
    std::size_t index = std::min<std::size_t>(script->second.queries++, figures.size() - 1);
    d.last_query_failed = !figures[index];
    if (!figures[index])
        return 15;
    *space = *figures[index];
    return 0;
}

int get_drive_failure(int drive, char (&text)[drive_failure_capacity]) {
    Drive* d =
        drive >= 1 && drive <= 26 ? drive_named(static_cast<char>('A' + drive - 1)) : nullptr;
    if (d == nullptr || !d->last_query_failed || d->failure_text.empty())
        return 1;
    std::snprintf(text, sizeof text, "%s", d->failure_text.c_str());
    return 0;
}

int get_current_directory(char (&buffer)[dos_path_capacity]) {
    std::string text = fake::current_directory();
    if (text.size() >= dos_path_capacity)
        return 1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

int change_directory(const char* path) {
    char letter = 0;
    Node* node = resolve(path, &letter);
    if (!node || !node->folder)
        return 3;
    world().drives[letter].current = path_below_root(node);
    return 0;
}

int search_program(const char* name, char (&found)[dos_path_capacity]) {
    World& w = world();
    std::string wanted = name;
    if (wanted.find_first_of("*?") != std::string::npos)
        return 2;
    std::vector<std::string> folders{fake::current_directory()};
    if (!w.path.empty())
        for (const std::string& entry : split(w.path, ';'))
            if (!entry.empty())
                folders.push_back(entry);
    for (const std::string& folder : folders) {
        FindRecord record;
        if (start_search(joined(folder, wanted), 0x37, &record) != 0)
            continue;
        std::string full = joined(folder, record.name);
        if (full.size() >= dos_path_capacity)
            continue;
        std::memcpy(found, full.c_str(), full.size() + 1);
        return 0;
    }
    return 2;
}

int run_command(const char* line) {
    World& w = world();
    w.attempts.push_back(line);
    if (!w.comspec)
        return -1;
    std::string text = line;
    for (const auto& [prefix, status] : w.statuses)
        if (text.compare(0, prefix.size(), prefix) == 0 && status < 0)
            return -1;
    std::vector<std::string> screen;
    for (int i = 0; i < screen_rows; ++i) screen.push_back(grid_row(i));
    w.commands.push_back({line, screen, w.environment});
    int n = static_cast<int>(w.commands.size());
    auto found = w.command_actions.find(n);
    if (found != w.command_actions.end()) {
        fake::Action action = std::move(found->second);
        w.command_actions.erase(found);
        action();
    }
    auto prefix_actions = w.prefix_actions;  // an action may add more
    for (auto& [prefix, action] : prefix_actions)
        if (text.compare(0, prefix.size(), prefix) == 0)
            action(text);
    for (const auto& [prefix, status] : w.statuses)
        if (text.compare(0, prefix.size(), prefix) == 0)
            return status;
    return w.model ? carry_out(text) : 0;
}

int get_media_id(int drive, std::uint32_t* serial) {
    if (drive < 1 || drive > 26)
        return 15;
    Drive* d = drive_named(static_cast<char>('A' + drive - 1));
    if (d == nullptr || d->refused)
        return 15;
    if (d->media_fails)
        return 21;  // not ready
    *serial = d->serial;
    return 0;
}

namespace {

int kind_of(char letter, const Drive& d) {
    if (d.kind >= 0)
        return d.kind;
    return letter == 'A' ? drive_holds_changer : drive_holds_folder;
}

}  // namespace

int get_diskette_name(int drive, char (&name)[diskette_name_capacity]) {
    char letter = static_cast<char>('A' + drive - 1);
    Drive* d = drive >= 1 && drive <= 26 ? drive_named(letter) : nullptr;
    if (d == nullptr || d->name_fails)
        return 1;
    std::string text = d->diskette_name;
    if (text.empty()) {
        char numbered[16];
        std::snprintf(numbered, sizeof numbered, "DISK%03d.IMG", d->diskette_number);
        int kind = kind_of(letter, *d);
        text = kind == drive_holds_changer ? numbered
               : kind == drive_holds_image ? "DISK.IMG"
                                           : "FOLDER";
    }
    std::snprintf(name, sizeof name, "%s", text.c_str());
    return 0;
}

int get_drive_kind(int drive, int* kind) {
    char letter = static_cast<char>('A' + drive - 1);
    Drive* d = drive >= 1 && drive <= 26 ? drive_named(letter) : nullptr;
    if (d == nullptr || d->refused)
        return 15;
    *kind = kind_of(letter, *d);
    return 0;
}

int get_blank_diskette(int drive, BlankDiskette* blank) {
    char letter = static_cast<char>('A' + drive - 1);
    Drive* d = drive >= 1 && drive <= 26 ? drive_named(letter) : nullptr;
    if (d == nullptr || d->refused)
        return 15;
    if (d->blank_set < 0 || (d->blank_set == 0 && kind_of(letter, *d) == drive_holds_folder))
        return 21;
    *blank = d->blank_set > 0 ? d->blank : BlankDiskette{512, 2847, 224, 0};
    return 0;
}

int find_on_stack(int drive, const char* start_dir, const char* path, std::int64_t size,
                  std::uint16_t, std::uint16_t, const StackPiece* piece, StackPlace* where) {
    char letter = static_cast<char>('A' + drive - 1);
    Drive* d = drive >= 1 && drive <= 26 ? drive_named(letter) : nullptr;
    if (d == nullptr || kind_of(letter, *d) != drive_holds_changer)
        return 1;
    ++d->stack_questions;
    std::string wanted = upper(path);
    for (const Drive::OnStack& e : d->stack) {
        bool same_piece = piece == nullptr
                              ? e.piece.number == 0
                              : e.piece.number == piece->number && e.piece.count == piece->count &&
                                    e.piece.offset == piece->offset && e.piece.size == piece->size;
        if (e.path == wanted && e.start == upper(start_dir) && e.size == size && same_piece) {
            *where = e.place;
            return 0;
        }
    }
    return 1;
}

int set_environment_variable(const char* name, const char* value) {
    World& w = world();
    if (value == nullptr || *value == '\0')
        w.environment.erase(name);
    else
        w.environment[name] = value;
    return 0;
}

int get_true_name(const char* path, char (&true_name)[dos_path_capacity]) {
    char letter = 0;
    Node* node = resolve(path, &letter);
    if (node == nullptr)
        return 3;
    std::string below = path_below_root(node);
    Drive* d = drive_named(letter);
    std::string text;
    if (d != nullptr && !d->shows.empty())
        text = below.empty() ? d->shows : d->shows + "\\" + below;
    else
        text = std::string(1, letter) + ":\\" + below;
    if (text.size() >= dos_path_capacity)
        return 3;
    std::memcpy(true_name, text.c_str(), text.size() + 1);
    return 0;
}

// Each block carries a header in front of it that links it into the ring of
// live blocks, so that a reset can give them all back and a release of a
// block that is not live is caught, at no cost that grows with their number.
void* allocate_memory(std::size_t bytes) {
    World& w = world();
    int n = ++w.allocations;
    if (w.fail_from > 0 && n >= w.fail_from)
        return nullptr;
    if (w.fail_count > 0 && n >= w.fail_first && n < w.fail_first + w.fail_count)
        return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (header == nullptr)
        return nullptr;
    header->magic = live_block_magic;
    header->next = w.live_blocks.next;
    header->prev = &w.live_blocks;
    header->next->prev = header;
    w.live_blocks.next = header;
    ++w.live_block_count;
    return header + 1;
}

void release_memory(void* block) {
    World& w = world();
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->magic != live_block_magic)
        std::abort();  // not a live block: a double release
    header->magic = 0;
    header->prev->next = header->next;
    header->next->prev = header->prev;
    --w.live_block_count;
    std::free(header);
}

void end_process(int status) {
    throw fake::ProcessEnded{status};
}

// ===== The scripting side =====

namespace fake {

void reset() {
    World& w = world();
    for (BlockHeader* b = w.live_blocks.next; b != &w.live_blocks;) {
        BlockHeader* next = b->next;
        std::free(b);
        b = next;
    }
    w.~World();
    new (&w) World();
}

void reset_console() {
    World& w = world();
    w.waiting.clear();
    w.typed.clear();
    w.console = true;
    w.keys_end = false;
    w.clear_actions.clear();
    w.print_actions.clear();
    w.blank();
    w.output.clear();
    w.clears = 0;
}

void type_keys(const std::string& keys) {
    for (char c : keys) world().typed.push_back({static_cast<unsigned char>(c), false});
}
void type_extended_key(int scan_code) {
    world().typed.push_back({scan_code, true});
}
void press_now(const std::string& keys) {
    for (char c : keys) world().waiting.push_back(static_cast<unsigned char>(c));
}
void press_extended_now(int scan_code) {
    world().waiting.push_back(0);
    world().waiting.push_back(scan_code);
}
int waiting_key_count() {
    return static_cast<int>(world().waiting.size());
}
int typed_key_count() {
    return static_cast<int>(world().typed.size());
}
void keys_from_file() {
    world().console = false;
}
void end_keys() {
    world().keys_end = true;
}

void at_clear_screen(int n, Action action) {
    world().clear_actions[n] = std::move(action);
}
void when_printed(const std::string& text, Action action) {
    world().print_actions.emplace_back(text, std::move(action));
}
void during_command(int n, Action action) {
    world().command_actions[n] = std::move(action);
}
void on_command(const std::string& starts_with, CommandAction action) {
    world().prefix_actions.emplace_back(starts_with, std::move(action));
}

std::string row(int n) {
    return n >= 1 && n <= screen_rows ? grid_row(n - 1) : std::string();
}
std::vector<std::string> rows() {
    std::vector<std::string> all;
    for (int i = 0; i < screen_rows; ++i) all.push_back(grid_row(i));
    return all;
}
std::string screen_text() {
    std::vector<std::string> all = rows();
    while (!all.empty() && all.back().empty()) all.pop_back();
    std::string text;
    for (std::size_t i = 0; i < all.size(); ++i) text += (i ? "\n" : "") + all[i];
    return text;
}
const std::string& output() {
    return world().output;
}
int cursor_column() {
    return world().column + 1;
}
int cursor_row() {
    return world().row + 1;
}
int clear_count() {
    return world().clears;
}

void add_drive(char letter) {
    char upper_letter = static_cast<char>(to_upper(letter));
    Drive& drive = world().drives[upper_letter];
    if (drive.serial == 0)
        drive.serial = 0x1DF10000u + static_cast<std::uint32_t>(upper_letter);
}
void refuse_drive(char letter) {
    world().drives[static_cast<char>(to_upper(letter))].refused = true;
}
void set_current_directory(const std::string& path) {
    char letter = 0;
    Node* node = resolve(path, &letter);
    if (!node || !node->folder)
        std::abort();
    world().drives[letter].current = path_below_root(node);
    world().current_drive = letter;
}
void add_folder(const std::string& path, unsigned char attribute) {
    add_node(path, true, attribute, 0);
}
void add_file(const std::string& path, std::int64_t size, unsigned char attribute) {
    add_node(path, false, attribute, size);
}
void remove(const std::string& path) {
    Node* node = resolve(path);
    if (node == nullptr || node->parent == nullptr)
        std::abort();  // a test removed what is not there
    auto& siblings = node->parent->children;
    siblings.erase(
        std::remove_if(siblings.begin(), siblings.end(),
                       [node](const std::unique_ptr<Node>& n) { return n.get() == node; }),
        siblings.end());
}
void resize(const std::string& path, std::int64_t size) {
    Node* node = resolve(path);
    if (node == nullptr || node->folder)
        std::abort();
    node->size = size;
}
void make_unreadable(const std::string& path) {
    Node* node = resolve(path);
    if (node == nullptr)
        std::abort();
    node->unreadable = true;
}
void set_host_kind(const std::string& path, unsigned char kind) {
    Node* node = resolve(path);
    if (node == nullptr)
        std::abort();
    node->host_kind = kind;
}
bool exists(const std::string& path) {
    return resolve(path) != nullptr;
}
std::int64_t size_of(const std::string& path) {
    Node* node = resolve(path);
    return node == nullptr || node->folder ? -1 : node->size;
}
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    Node* node = resolve(folder);
    if (node != nullptr)
        for (auto& child : node->children) names.push_back(child->name);
    return names;
}
void set_serial(char letter, std::uint32_t value) {
    world().drives[static_cast<char>(to_upper(letter))].serial = value;
}
std::uint32_t serial(char letter) {
    return world().drives[static_cast<char>(to_upper(letter))].serial;
}
void fail_media_id(char letter) {
    world().drives[static_cast<char>(to_upper(letter))].media_fails = true;
}
void set_drive_kind(char letter, int kind) {
    world().drives[static_cast<char>(to_upper(letter))].kind = kind;
}
void set_diskette_name(char letter, const std::string& name) {
    world().drives[static_cast<char>(to_upper(letter))].diskette_name = name;
}
void fail_diskette_name(char letter) {
    world().drives[static_cast<char>(to_upper(letter))].name_fails = true;
}
void set_blank_diskette(char letter, const BlankDiskette& blank) {
    Drive& d = world().drives[letter];
    d.blank_set = 1;
    d.blank = blank;
}

void no_blank_diskette(char letter) {
    world().drives[letter].blank_set = -1;
}

void put_on_stack(char letter, const std::string& path, std::int64_t size, int number,
                  std::uint32_t serial, const StackPiece* piece, const std::string& start) {
    Drive::OnStack e;
    e.path = upper(path);
    e.start = upper(start);
    e.size = size;
    e.piece = piece ? *piece : StackPiece{0, 0, 0, 0};
    e.place.number = number;
    e.place.serial = serial;
    std::snprintf(e.place.name, sizeof e.place.name, "DISK%03d.IMG", number);
    world().drives[letter].stack.push_back(e);
}

int stack_questions(char letter) {
    return world().drives[letter].stack_questions;
}

void show_folder_as_drive(char letter, const std::string& folder) {
    world().drives[static_cast<char>(to_upper(letter))].shows = upper(folder);
}
std::string current_directory() {
    World& w = world();
    return std::string(1, w.current_drive) + ":\\" + w.drives[w.current_drive].current;
}
int current_drive() {
    return get_current_drive();
}
std::vector<std::string> search_patterns() {
    return world().patterns;
}

DiskFreeSpace free_bytes(std::int64_t bytes, std::int64_t blank) {
    std::int64_t total = blank >= 0 ? blank : std::max<std::int64_t>(bytes, 1457664);
    return DiskFreeSpace{static_cast<std::uint64_t>(total), static_cast<std::uint64_t>(bytes), 1,
                         1};
}
void script_free_space(char letter, std::vector<std::optional<DiskFreeSpace>> figures) {
    Drive& d = world().drives[static_cast<char>(to_upper(letter))];
    d.free_script = std::move(figures);
    d.script_start = d.queries;
}
void script_folder_free_space(const std::string& path,
                              std::vector<std::optional<DiskFreeSpace>> figures) {
    if (figures.empty())
        figures.push_back(std::nullopt);
    world().folder_scripts[upper(path)] = {std::move(figures), 0};
}
std::vector<std::string> folder_free_space_queries() {
    return world().folder_queries;
}
void on_free_space_query(std::function<void(char letter)> hook) {
    world().query_hook = std::move(hook);
}
void set_drive_failure(char letter, const std::string& text) {
    world().drives[static_cast<char>(to_upper(letter))].failure_text = text;
}
int free_space_queries(char letter) {
    return world().drives[static_cast<char>(to_upper(letter))].queries;
}

void set_path(const std::string& path) {
    world().path = path;
}
void set_comspec(bool set) {
    world().comspec = set;
}
void model_commands(bool on) {
    world().model = on;
}
void dothework_formats_in_place(char letter) {
    world().drives[static_cast<char>(to_upper(letter))].formats_in_place = true;
}
void command_status(const std::string& starts_with, int status) {
    world().statuses.emplace_back(starts_with, status);
}
const std::vector<Command>& commands() {
    return world().commands;
}
std::vector<std::string> command_lines() {
    std::vector<std::string> lines;
    for (const Command& c : world().commands) lines.push_back(c.line);
    return lines;
}
const std::vector<std::string>& command_attempts() {
    return world().attempts;
}

void fail_memory_from(int n) {
    world().fail_from = n;
}
void fail_memory_calls(int n, int count) {
    world().fail_first = n;
    world().fail_count = count;
}
int live_blocks() {
    return world().live_block_count;
}
int allocation_calls() {
    return world().allocations;
}

}  // namespace fake
