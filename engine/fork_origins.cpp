#include "engine/fork_origins.h"

#include <optional>
#include <vector>

#include "engine/proc_files.h"

namespace {

// Whether the process under pid in /proc now was already alive at the event: a process
// that started later took the pid of the one the event is about. A tick of slack for the
// rounding of the start time.
bool alive_at(const ParentTable& table, int32_t pid, uint64_t at_ns) {
    std::optional<TaskStat> stat = read_task_stat(table.proc_root, pid);
    if (!stat) return false;
    const uint64_t tick_ns = 1000000000ull / uint64_t(table.ticks_per_second);
    const uint64_t started = stat->start_ticks * tick_ns;
    return started <= at_ns + uint64_t(table.boot_offset_ns) + tick_ns;
}

// The process under pid as it is in /proc, if that is the one alive at the event.
std::optional<ForkMaker> maker_at(const ParentTable& table, int32_t pid, uint64_t at_ns) {
    std::optional<ForkMaker> maker = read_fork_maker(table.proc_root, pid);
    if (!maker || !alive_at(table, pid, at_ns)) return std::nullopt;
    return maker;
}

void tally_record(OriginTally& tally, int32_t pid, ParentRecord& record) {
    if (record.forks == 0) return;
    // A process gone is shown without its pid: the pid may be another's by now.
    add_forks(tally, *record.maker, record.gone ? 0 : pid, record.forks);
    std::vector<std::string> ancestry;
    for (const MakerRef& ancestor : record.ancestors) {
        if (!ancestor) break;
        ancestry.push_back(ancestor->command);
    }
    if (!ancestry.empty()) add_ancestry(tally, *record.maker, std::move(ancestry));
    record.forks = 0;
}

// The process under pid goes on as maker: what it made before is counted under what it
// was. A name read after the process had already renamed itself to it, say, is no change,
// and its row stays whole, the pid's forks in one.
void become(ParentTable& table, int32_t pid, ParentRecord& record, ForkMaker maker) {
    if (maker == *record.maker) return;
    tally_record(table.tally, pid, record);
    record.maker = std::make_shared<const ForkMaker>(std::move(maker));
}

// The process under pid is no longer the one remembered: what it made is kept under its
// name.
void retire(ParentTable& table, int32_t pid) {
    auto found = table.parents.find(pid);
    if (found == table.parents.end()) return;
    tally_record(table.tally, pid, found->second);
    table.parents.erase(found);
}

// A full table lets go of the processes that neither were made nor forked while the last
// PARENT_LIMIT / 4 were made; when most of them did (threads made by many processes), all
// go, so that making room costs little per new process however the processes come and go.
// Without exit events it holds the dead as well; a process that keeps forking stays, its
// row whole, and so does a child just made, the likeliest to fork next, perhaps right
// before it ends.
void make_room(ParentTable& table) {
    std::vector<int32_t> leaving;
    for (const auto& [pid, record] : table.parents) {
        if (record.active + PARENT_LIMIT / 4 <= table.remembered) leaving.push_back(pid);
    }
    if (table.parents.size() - leaving.size() > PARENT_LIMIT / 2) {
        leaving.clear();
        for (const auto& entry : table.parents) leaving.push_back(entry.first);
    }
    for (int32_t pid : leaving) retire(table, pid);
}

ParentRecord& remember(ParentTable& table, int32_t pid, ParentRecord record) {
    if (table.parents.size() >= PARENT_LIMIT) make_room(table);
    ParentRecord& kept = table.parents[pid];
    kept = std::move(record);
    kept.active = table.remembered++;
    return kept;
}

// The process under pid met for the first time, from /proc; null when it is gone.
ParentRecord* meet(ParentTable& table, int32_t pid, uint64_t at_ns) {
    std::optional<ForkMaker> maker = maker_at(table, pid, at_ns);
    if (!maker) return nullptr;
    ParentRecord record;
    record.maker = std::make_shared<const ForkMaker>(std::move(*maker));
    // Met only now: its ancestors as they are now are the best known.
    const std::vector<std::string> ancestors =
        read_ancestor_commands(table.proc_root, pid, ANCESTOR_LIMIT);
    for (std::size_t i = 0; i < ancestors.size(); ++i)
        record.ancestors[i] = std::make_shared<const ForkMaker>(maker_named(ancestors[i]));
    return &remember(table, pid, std::move(record));
}

// The record of pid, met now if it is new; null when it cannot be known.
ParentRecord* record_of(ParentTable& table, int32_t pid, uint64_t at_ns) {
    auto found = table.parents.find(pid);
    return found != table.parents.end() ? &found->second : meet(table, pid, at_ns);
}

// A maker that is gone before its name could be read: what is known of it.
ForkMaker unknown_maker(const ParentRecord& record) {
    if (!record.ancestors[0]) return maker_named(UNKNOWN_COMMAND);
    ForkMaker maker = *record.ancestors[0];
    maker.command = child_of(maker.command);
    return maker;
}

}  // namespace

std::string child_of(const std::string& parent_command) {
    return "(child of " + parent_command + ")";
}

void note_fork(ParentTable& table, int32_t parent_tgid, int32_t child_pid, int32_t child_tgid,
               uint64_t at_ns) {
    if (child_pid != child_tgid) {
        if (ParentRecord* process = record_of(table, child_tgid, at_ns)) {
            process->forks += 1;
            process->active = table.remembered;
        } else {
            add_forks(table.tally, maker_named(UNKNOWN_COMMAND), 0, 1);
        }
        return;
    }
    retire(table, child_tgid);
    ParentRecord* parent = record_of(table, parent_tgid, at_ns);
    if (!parent) {
        add_forks(table.tally, maker_named(UNKNOWN_COMMAND), 0, 1);
        return;
    }
    parent->forks += 1;
    parent->active = table.remembered;
    ParentRecord child;
    child.maker = parent->maker;
    child.ancestors = {parent->maker, parent->ancestors[0], parent->ancestors[1]};
    // remember may make room: parent is not used after it.
    remember(table, child_tgid, std::move(child));
}

void note_exec(ParentTable& table, int32_t tgid, uint64_t at_ns) {
    auto found = table.parents.find(tgid);
    if (found == table.parents.end()) {
        meet(table, tgid, at_ns);
        return;
    }
    ParentRecord& record = found->second;
    std::optional<ForkMaker> now = maker_at(table, tgid, at_ns);
    if (!now) {
        become(table, tgid, record, unknown_maker(record));
        record.gone = true;
        return;
    }
    if (!record.ran_program && record.ancestors[0])
        add_children_run(table.tally, *record.ancestors[0], now->command, 1);
    record.ran_program = true;
    become(table, tgid, record, std::move(*now));
}

void note_comm(ParentTable& table, int32_t pid, int32_t tgid, const std::string& command,
               uint64_t at_ns) {
    if (pid != tgid) return;
    ParentRecord* record = record_of(table, tgid, at_ns);
    if (!record) {
        // Gone already: the name is the event's, the rest unknown.
        ParentRecord renamed;
        renamed.maker = std::make_shared<const ForkMaker>(maker_named(command));
        remember(table, tgid, std::move(renamed));
        return;
    }
    ForkMaker renamed = *record->maker;
    renamed.command = command;
    become(table, tgid, *record, std::move(renamed));
}

void note_exit(ParentTable& table, int32_t pid, int32_t tgid) {
    if (pid == tgid) retire(table, tgid);
}

OriginTally close_parents(ParentTable& table) {
    OriginTally tally = std::move(table.tally);
    table.tally = OriginTally{};
    for (auto& [pid, record] : table.parents) tally_record(tally, pid, record);
    return tally;
}

void clear_parents(ParentTable& table) {
    table.parents.clear();
    table.tally = OriginTally{};
}
