// Least and median of a benchmark's rounds.
#include "bench_figures.h"

#include <algorithm>
#include <cstdio>

double RoundFigures::least() const {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

double RoundFigures::median() const {
    if (values.empty())
        return 0.0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

std::string RoundFigures::text(int decimals) const {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "min %.*f, median %.*f (", decimals, least(), decimals,
                  median());
    std::string out = buffer;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%s%.*f", i ? " " : "", decimals, values[i]);
        out += buffer;
    }
    return out + ")";
}
