#pragma once
// A tally's top rows as plain values, for whole-row comparisons in the tests.
#include <ostream>
#include <string>
#include <vector>

#include "engine/origin_tally.h"

struct Row {
    std::string command;
    uint64_t forks;
    int32_t parent;
    bool operator==(const Row&) const = default;
};

inline void PrintTo(const Row& row, std::ostream* os) {
    *os << "{" << row.command << ", " << row.forks << ", " << row.parent << "}";
}

// The tally's row of command (the first, whatever its user and service), or null; how many
// rows it has.
inline const CommandTally* tallied(const OriginTally& tally, const std::string& command) {
    for (const auto& [maker, entry] : tally.commands)
        if (maker.command == command) return &entry;
    return nullptr;
}
inline std::size_t count_of(const OriginTally& tally, const std::string& command) {
    std::size_t count = 0;
    for (const auto& entry : tally.commands) count += entry.first.command == command;
    return count;
}

inline std::vector<Row> rows_of(const OriginTally& tally) {
    std::vector<Row> rows;
    for (const OriginRow& row : top_origins(tally)) rows.push_back({row.maker.command, row.forks, row.parent});
    return rows;
}
