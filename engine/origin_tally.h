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
// The parent chain kept of a row: its nearest ancestors.
constexpr std::size_t ANCESTOR_LIMIT = 3;
// The programs counted per row for what its children run; the rest count as OTHER_COMMANDS.
constexpr std::size_t CHILD_PROGRAM_LIMIT = 8;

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
    std::vector<std::string> ancestors{};     // of its top parent, nearest first
    std::vector<std::string> children_run{};  // the programs its children ran, most first
    std::string user{};                       // the name of maker.uid, filled where shown
};

struct CommandTally {
    uint64_t forks = 0;
    int32_t top_parent = 0;  // the parent that made the most of them
    uint64_t top_forks = 0;
    bool last_was_top = false;  // the latest add_forks made its parent the top one
    std::vector<std::string> ancestors;
};

// An interval's forks by maker, and what their children ran (which a child may do before
// its parent's forks are counted, so apart from them).
struct OriginTally {
    std::unordered_map<ForkMaker, CommandTally, ForkMakerHash> commands;
    std::unordered_map<ForkMaker, std::unordered_map<std::string, uint64_t>, ForkMakerHash>
        children;
    uint64_t forks = 0;
};

// forks made by the process parent; a parent counted twice (its pid reused) counts as two.
void add_forks(OriginTally& tally, const ForkMaker& maker, int32_t parent, uint64_t forks);
// The commands of the maker's parent chain, nearest first, up to ANCESTOR_LIMIT. Given right
// after the add_forks of a parent, it is kept when that parent made the most of the row's
// forks (or the row has no chain yet).
void add_ancestry(OriginTally& tally, const ForkMaker& maker,
                  std::vector<std::string> ancestors);
// count children of the maker ran program (their exec).
void add_children_run(OriginTally& tally, const ForkMaker& maker, const std::string& program,
                      uint64_t count);
// The limit rows with the most forks, most first, equal counts by command.
std::vector<OriginRow> top_origins(const OriginTally& tally, std::size_t limit = ORIGIN_ROWS);

