#include "engine/fork_origins.h"

#include <optional>

#include "engine/connector_filter.h"
#include "engine/proc_files.h"

namespace {

// The forks a record made in this interval, its kernel counter's share included; the
// counter's new base is where the next interval starts.
uint64_t take_forks(ParentTable& table, ParentRecord& record) {
    uint64_t forks = record.forks;
    record.forks = 0;
    if (record.slot >= 0 && table.kernel) {
        const uint64_t now = slot_count(*table.kernel, record.slot);
        forks += now - record.slot_base;
        record.slot_base = now;
    }
    return forks;
}

// The parent under pid is no longer the one remembered: what it made so far is kept
// under its name, and its kernel counter stops counting for that pid. The events that
// tell of a parent's change or end have made the filter forget it already; only a parent
// let go to make room is still known there.
void retire(ParentTable& table, int32_t pid, bool known_to_filter = false) {
    auto found = table.parents.find(pid);
    if (found == table.parents.end()) return;
    ParentRecord& record = found->second;
    if (known_to_filter && table.kernel) untrack_parent(*table.kernel, pid);
    if (record.slot >= 0 && table.kernel) {
        table.departed.push_back({pid, std::move(record)});
    } else {
        add_forks(table.tally, record.maker, pid, record.forks);
    }
    table.parents.erase(found);
}

// A full table first lets go of the parents that made nothing in this interval; when most
// of them did, all go, so that making room costs little per new parent however the
// parents come and go.
void make_room(ParentTable& table) {
    std::vector<int32_t> leaving;
    for (auto& [pid, record] : table.parents) {
        const bool idle = record.forks == 0 &&
                          (record.slot < 0 || !table.kernel ||
                           slot_count(*table.kernel, record.slot) == record.slot_base);
        if (idle) leaving.push_back(pid);
    }
    if (table.parents.size() - leaving.size() > PARENT_LIMIT / 2) {
        leaving.clear();
        for (const auto& entry : table.parents) leaving.push_back(entry.first);
    }
    for (int32_t pid : leaving) retire(table, pid, true);
}

void remember(ParentTable& table, int32_t pid, ForkMaker maker) {
    if (table.parents.size() >= PARENT_LIMIT) make_room(table);
    ParentRecord& record = table.parents[pid];
    record.maker = std::move(maker);
    if (table.kernel && track_parent(*table.kernel, pid, record.slot) && record.slot >= 0)
        record.slot_base = slot_count(*table.kernel, record.slot);
}

// A fork made by pid, counted under its name. A parent whose name cannot be read is gone
// and is not remembered: a new process may take its pid at any time.
void count_fork(ParentTable& table, int32_t pid) {
    auto found = table.parents.find(pid);
    if (found != table.parents.end()) {
        found->second.forks += 1;
        return;
    }
    std::optional<ForkMaker> maker = read_fork_maker(table.proc_root, pid);
    if (!maker) {
        add_forks(table.tally, maker_named(UNKNOWN_COMMAND), pid, 1);
        return;
    }
    remember(table, pid, std::move(*maker));
    table.parents[pid].forks = 1;
}

}  // namespace

void note_fork(ParentTable& table, int32_t parent_tgid, int32_t child_pid, int32_t child_tgid) {
    int32_t maker = child_tgid;
    if (child_pid == child_tgid) {
        retire(table, child_tgid);
        maker = parent_tgid;
    }
    count_fork(table, maker);
}

void note_exec(ParentTable& table, int32_t tgid) { retire(table, tgid); }

void note_comm(ParentTable& table, int32_t pid, int32_t tgid, const std::string& command) {
    if (pid != tgid || !table.parents.count(tgid)) return;
    ForkMaker renamed = table.parents[tgid].maker;
    renamed.command = command;
    retire(table, tgid);
    remember(table, tgid, std::move(renamed));
}

void note_exit(ParentTable& table, int32_t pid, int32_t tgid) {
    if (pid == tgid) retire(table, tgid);
}

OriginTally close_parents(ParentTable& table) {
    OriginTally tally = std::move(table.tally);
    table.tally = OriginTally{};
    for (DepartedParent& gone : table.departed) {
        add_forks(tally, gone.record.maker, gone.pid, take_forks(table, gone.record));
        release_slot(*table.kernel, gone.record.slot);
    }
    table.departed.clear();
    for (auto& [pid, record] : table.parents) {
        add_forks(tally, record.maker, pid, take_forks(table, record));
    }
    return tally;
}

void clear_parents(ParentTable& table) {
    std::vector<int32_t> pids;
    for (const auto& entry : table.parents) pids.push_back(entry.first);
    for (int32_t pid : pids) retire(table, pid, true);
    close_parents(table);
}
