// A stand-in command interpreter for tests: writes its arguments, one a
// line, to ARGV.LOG in the folder it was started from, and appends a line to
// RUNS.LOG there, so a test sees exactly what it was given.
#include <cstdio>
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
    return 3;
}
