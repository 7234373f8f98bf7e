// Figures gathered over a few rounds of a benchmark: their least and their
// median, printed side by side.
#pragma once

#include <string>
#include <vector>

struct RoundFigures {
    std::vector<double> values;
    double least() const;
    double median() const;
    void add(double value) { values.push_back(value); }
    // "min 2.91, median 3.02 (2.91 3.02 3.40)" with the given decimals.
    std::string text(int decimals = 2) const;
};
