#pragma once
// A tally's top rows as plain values, for whole-row comparisons in the tests.
#include <ostream>
#include <string>
#include <vector>

#include "app/fork_origins.h"

struct Row {
    std::string command;
    uint64_t forks;
    int32_t parent;
    bool operator==(const Row&) const = default;
};

inline void PrintTo(const Row& row, std::ostream* os) {
    *os << "{" << row.command << ", " << row.forks << ", " << row.parent << "}";
}

inline std::vector<Row> rows_of(const OriginTally& tally) {
    std::vector<Row> rows;
    for (const OriginRow& row : top_origins(tally)) rows.push_back({row.command, row.forks, row.parent});
    return rows;
}
