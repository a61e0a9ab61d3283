/*
 * Sums forks per maker in a hash map, then turns the map into a short ranked list. add_forks keeps
 * for each row both its total and the largest count given in a single call; top_origins reads the
 * tally without changing it and uses that largest count to decide whether a row can name one
 * parent.
 */
#include "engine/origin_tally.h"

#include <algorithm>
#include <functional>

// Mixes the same three fields that equality compares, so equal makers get equal hashes.
std::size_t ForkMakerHash::operator()(const ForkMaker& maker) const {
    const std::hash<std::string> text;
    return text(maker.command) ^ (text(maker.service) * 31) ^ (std::size_t{maker.uid} << 1);
}

void add_forks(OriginTally& tally, const ForkMaker& maker, int32_t parent, uint64_t forks) {
    if (forks == 0) return;
    auto found = tally.commands.find(maker);
    if (found == tally.commands.end()) {
        // The catch-all row comes on top of the limit, so the map can reach 4097 rows; once that
        // row exists, try_emplace returns it unchanged.
        const bool full = tally.commands.size() >= COMMAND_LIMIT;
        found = tally.commands.try_emplace(full ? maker_named(OTHER_COMMANDS) : maker).first;
        // Many commands in one name: no one parent can be named for them.
        if (full) parent = 0;
    }
    CommandTally& entry = found->second;
    entry.forks += forks;
    if (forks > entry.top_forks) {
        entry.top_forks = forks;
        entry.top_parent = parent;
    }
    tally.forks += forks;
}

std::vector<OriginRow> top_origins(const OriginTally& tally, std::size_t limit) {
    std::vector<OriginRow> rows;
    rows.reserve(tally.commands.size());
    for (const auto& [maker, entry] : tally.commands) {
        // Strictly more than half: 5 of 8 forks names the parent (10 > 8), 4 of 8 gives 0.
        const bool one_parent = entry.top_forks * 2 > entry.forks;
        rows.push_back({maker, entry.forks, one_parent ? entry.top_parent : 0});
    }
    // Makers are unique keys, so the tie-breaks make the order independent of the map's.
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
    return rows;
}

// Kept by the texts that show them; until then the sources' word is taken and let go.
void add_ancestry(OriginTally&, const ForkMaker&, std::vector<std::string>) {}

void add_children_run(OriginTally&, const ForkMaker&, const std::string&, uint64_t) {}
