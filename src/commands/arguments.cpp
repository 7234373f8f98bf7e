// Splitting of command tails into words and switches.
#include "commands/arguments.h"

static bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=';
}

std::vector<std::string> split_words(const std::string& tail) {
    std::vector<std::string> words;
    std::string word;
    auto finish = [&] {
        if (!word.empty())
            words.push_back(word);
        word.clear();
    };
    for (char c : tail) {
        if (is_separator(c)) {
            finish();
        } else if (c == '/') {
            finish();
            word = "/";
        } else {
            word += c;
        }
    }
    finish();
    return words;
}

std::vector<std::string> split_blanks(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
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

CommandArgs make_args(const std::string& tail) {
    CommandArgs args;
    args.tail = tail;
    args.words = split_words(tail);
    for (const std::string& word : args.words) {
        if (word[0] == '/')
            args.switches.push_back(dos_upper_text(word));
        else
            args.names.push_back(word);
    }
    return args;
}

bool equals_ignoring_case(const std::string& a, const std::string& b) {
    return dos_upper_text(a) == dos_upper_text(b);
}

int designated_drive(const std::string& word) {
    if (word.size() != 2 || word[1] != ':')
        return 0;
    char letter = dos_upper(word[0]);
    return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 1 : 0;
}
