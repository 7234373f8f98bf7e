// Process starts: how many the machine made while a benchmark ran (the
// kernel's count of processes created, so other work on the machine counts
// too: the figure is an upper bound), and how long one start of a program
// takes, from posix_spawn to its exit.
#pragma once

#include <string>
#include <vector>

#include "bench_figures.h"

// The kernel's count of processes created since boot; -1 when unknown.
long long processes_created();

// Starts the program `times` times, its output discarded, and gives the
// milliseconds each start took until the program ended.
RoundFigures start_times(const std::vector<std::string>& argv, int times);
