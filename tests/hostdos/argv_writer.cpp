// A stand-in command interpreter for tests: writes its arguments, one a
// line, to ARGV.LOG in the folder it was started from, and appends a line to
// RUNS.LOG there, so a test sees exactly what it was given. It exits with 3,
// or as its line says: "exit N" with N, "signal N" by signal N.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    std::string self = argv[0];
    std::string folder = self.substr(0, self.rfind('/') + 1);
    if (FILE* out = std::fopen((folder + "ARGV.LOG").c_str(), "w")) {
        for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
        std::fclose(out);
    }
    if (FILE* runs = std::fopen((folder + "RUNS.LOG").c_str(), "a")) {
        std::fputs("ran\n", runs);
        std::fclose(runs);
    }
    std::string line = argc > 2 ? argv[2] : "";
    if (line.compare(0, 5, "exit ") == 0)
        return std::atoi(line.c_str() + 5);
    if (line.compare(0, 7, "signal ") == 0) {
        int number = std::atoi(line.c_str() + 7);
        std::signal(number, SIG_DFL);
        std::raise(number);
    }
    return 3;
}
