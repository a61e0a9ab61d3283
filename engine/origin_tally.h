#pragma once
// Who forks, tallied: each new process or thread counted under the process that made it,
// as that process was when it forked (its command, its user, its service), per interval
// between two samples; and the rows with the most forks. Every source of --who feeds one.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

constexpr int ORIGIN_ROWS = 5;
// A storm of short-lived parents, each with a name of its own, must not grow memory
// without end: at most this many parents are remembered and rows tallied per interval.
constexpr std::size_t PARENT_LIMIT = 4096;
constexpr std::size_t COMMAND_LIMIT = 4096;
// The command of a parent that was gone before its name could be read.
constexpr const char* UNKNOWN_COMMAND = "(unknown)";
// Where the forks of rows beyond COMMAND_LIMIT go.
constexpr const char* OTHER_COMMANDS = "(other)";
constexpr uint32_t UNKNOWN_UID = UINT32_MAX;

// The process that made a fork, as it was at the fork: the row the fork counts under.
struct ForkMaker {
    std::string command;
    uint32_t uid = UNKNOWN_UID;  // its real user
    std::string service;         // its systemd unit or container; empty: none

    bool operator==(const ForkMaker&) const = default;
};

// A maker of whom only the command is known.
inline ForkMaker maker_named(std::string command) {
    ForkMaker maker;
    maker.command = std::move(command);
    return maker;
}

struct ForkMakerHash {
    std::size_t operator()(const ForkMaker& maker) const;
};

// One row's forks in an interval.
struct OriginRow {
    ForkMaker maker;
    uint64_t forks = 0;
    int32_t parent = 0;  // the process that made more than half of them, else 0
};

struct CommandTally {
    uint64_t forks = 0;
    int32_t top_parent = 0;  // the parent that made the most of them
    uint64_t top_forks = 0;
};

// An interval's forks by maker.
struct OriginTally {
    std::unordered_map<ForkMaker, CommandTally, ForkMakerHash> commands;
    uint64_t forks = 0;
};

// forks made by the process parent; a parent counted twice (its pid reused) counts as two.
void add_forks(OriginTally& tally, const ForkMaker& maker, int32_t parent, uint64_t forks);
// The limit rows with the most forks, most first, equal counts by command.
std::vector<OriginRow> top_origins(const OriginTally& tally, std::size_t limit = ORIGIN_ROWS);
// The commands of the maker's parent chain, nearest first, up to 3.
void add_ancestry(OriginTally& tally, const ForkMaker& maker,
                  std::vector<std::string> ancestors);
// count children of the maker ran program.
void add_children_run(OriginTally& tally, const ForkMaker& maker,
                      const std::string& program, uint64_t count);
