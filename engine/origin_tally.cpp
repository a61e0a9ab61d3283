#include "engine/origin_tally.h"

#include <algorithm>
#include <functional>

std::size_t ForkMakerHash::operator()(const ForkMaker& maker) const {
    const std::hash<std::string> text;
    return text(maker.command) ^ (text(maker.service) * 31) ^ (std::size_t{maker.uid} << 1);
}

void add_forks(OriginTally& tally, const ForkMaker& maker, int32_t parent, uint64_t forks) {
    if (forks == 0) return;
    auto found = tally.commands.find(maker);
    if (found == tally.commands.end()) {
        const bool full = tally.commands.size() >= COMMAND_LIMIT;
        found = tally.commands.try_emplace(full ? maker_named(OTHER_COMMANDS) : maker).first;
        // Many commands in one name: no one parent can be named for them.
        if (full) parent = 0;
    }
    CommandTally& entry = found->second;
    entry.forks += forks;
    entry.last_was_top = forks > entry.top_forks;
    if (entry.last_was_top) {
        entry.top_forks = forks;
        entry.top_parent = parent;
    }
    tally.forks += forks;
}

void add_ancestry(OriginTally& tally, const ForkMaker& maker, std::vector<std::string> ancestors) {
    auto found = tally.commands.find(maker);
    if (found == tally.commands.end()) return;
    CommandTally& entry = found->second;
    if (!entry.last_was_top && !entry.ancestors.empty()) return;
    if (ancestors.size() > ANCESTOR_LIMIT) ancestors.resize(ANCESTOR_LIMIT);
    entry.ancestors = std::move(ancestors);
}

void add_children_run(OriginTally& tally, const ForkMaker& maker, const std::string& program,
                      uint64_t count) {
    if (count == 0) return;
    auto found = tally.children.find(maker);
    if (found == tally.children.end()) {
        // What children run is context: past the limit of rows it is left out.
        if (tally.children.size() >= COMMAND_LIMIT) return;
        found = tally.children.try_emplace(maker).first;
    }
    auto& programs = found->second;
    const bool full = programs.size() >= CHILD_PROGRAM_LIMIT && !programs.count(program);
    programs[full ? std::string(OTHER_COMMANDS) : program] += count;
}

namespace {

// The programs most run first, equal counts by name.
std::vector<std::string> most_run(const std::unordered_map<std::string, uint64_t>& programs) {
    std::vector<std::pair<std::string, uint64_t>> runs(programs.begin(), programs.end());
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::vector<std::string> names;
    for (auto& run : runs) names.push_back(std::move(run.first));
    return names;
}

}  // namespace

std::vector<OriginRow> top_origins(const OriginTally& tally, std::size_t limit) {
    std::vector<OriginRow> rows;
    rows.reserve(tally.commands.size());
    for (const auto& [maker, entry] : tally.commands) {
        const bool one_parent = entry.top_forks * 2 > entry.forks;
        rows.push_back({maker, entry.forks, one_parent ? entry.top_parent : 0});
    }
    auto more = [](const OriginRow& a, const OriginRow& b) {
        if (a.forks != b.forks) return a.forks > b.forks;
        if (a.maker.command != b.maker.command) return a.maker.command < b.maker.command;
        if (a.maker.uid != b.maker.uid) return a.maker.uid < b.maker.uid;
        return a.maker.service < b.maker.service;
    };
    const std::size_t kept = std::min(rows.size(), limit);
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end(),
                      more);
    rows.resize(kept);
    for (OriginRow& row : rows) {
        row.ancestors = tally.commands.at(row.maker).ancestors;
        if (auto found = tally.children.find(row.maker); found != tally.children.end())
            row.children_run = most_run(found->second);
    }
    return rows;
}
