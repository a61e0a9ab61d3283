#include "engine/connector_filter.h"

#include <linux/bpf.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/fork_origins.h"
#include "engine/proc_connector.h"

namespace {

// The bytes the filter copies to its stack from the event (PROC_EVENT_OFFSET): what, cpu,
// timestamp and the first four words of the event's data (parent_pid, parent_tgid,
// child_pid, child_tgid for a fork; process_pid and process_tgid first for the others).
constexpr int32_t EVENT_BYTES = 32;
constexpr int16_t STACK_EVENT = -EVENT_BYTES;
constexpr int16_t STACK_WHAT = STACK_EVENT;
static_assert(PROC_EVENT_WHAT == 0 && PROC_EVENT_CHILD_TGID + 4 <= EVENT_BYTES);
constexpr int16_t on_stack(std::size_t offset) {
    return static_cast<int16_t>(STACK_EVENT + static_cast<int16_t>(offset));
}
constexpr int16_t STACK_PID = on_stack(PROC_EVENT_PID);
constexpr int16_t STACK_TGID = on_stack(PROC_EVENT_TGID);
constexpr int16_t STACK_CHILD_PID = on_stack(PROC_EVENT_CHILD_PID);
constexpr int16_t STACK_CHILD_TGID = on_stack(PROC_EVENT_CHILD_TGID);
constexpr int16_t STACK_KEY = STACK_EVENT - 4;
constexpr int16_t STACK_SLOT = STACK_EVENT - 8;

// The event kinds as the 32-bit immediates the filter compares with.
constexpr int32_t EVENT_NONE = static_cast<int32_t>(PROC_EVENT_KIND_NONE);
constexpr int32_t EVENT_FORK = static_cast<int32_t>(PROC_EVENT_KIND_FORK);
constexpr int32_t EVENT_EXEC = static_cast<int32_t>(PROC_EVENT_KIND_EXEC);
constexpr int32_t EVENT_COMM = static_cast<int32_t>(PROC_EVENT_KIND_COMM);
constexpr int32_t EVENT_EXIT = static_cast<int32_t>(PROC_EVENT_KIND_EXIT);

long bpf(int command, bpf_attr& attr) { return syscall(SYS_bpf, command, &attr, sizeof attr); }

// A program written with labels for its jumps, resolved at the end.
enum Label { PASS, DROP, FORK, LEADER, KNOWN, COUNT, LABELS };

struct Assembler {
    std::vector<bpf_insn> code;
    int at[LABELS] = {};
    std::vector<std::pair<std::size_t, Label>> jumps;

    void emit(uint8_t op, uint8_t dst, uint8_t src, int16_t off, int32_t imm) {
        bpf_insn insn{};
        insn.code = op;
        insn.dst_reg = dst & 0xf;
        insn.src_reg = src & 0xf;
        insn.off = off;
        insn.imm = imm;
        code.push_back(insn);
    }
    void jump(uint8_t op, uint8_t dst, uint8_t src, int32_t imm, Label to) {
        jumps.emplace_back(code.size(), to);
        emit(op, dst, src, 0, imm);
    }
    void place(Label label) { at[label] = static_cast<int>(code.size()); }
    std::vector<bpf_insn> finish() {
        for (auto [index, label] : jumps)
            code[index].off = static_cast<int16_t>(at[label] - static_cast<int>(index) - 1);
        return code;
    }

    void move(uint8_t dst, uint8_t src) { emit(BPF_ALU64 | BPF_MOV | BPF_X, dst, src, 0, 0); }
    void move_imm(uint8_t dst, int32_t imm) { emit(BPF_ALU64 | BPF_MOV | BPF_K, dst, 0, 0, imm); }
    void load32(uint8_t dst, uint8_t src, int16_t off) {
        emit(BPF_LDX | BPF_W | BPF_MEM, dst, src, off, 0);
    }
    void store32(uint8_t dst, int16_t off, uint8_t src) {
        emit(BPF_STX | BPF_W | BPF_MEM, dst, src, off, 0);
    }
    void stack_pointer(uint8_t dst, int16_t off) {
        move(dst, BPF_REG_10);
        emit(BPF_ALU64 | BPF_ADD | BPF_K, dst, 0, 0, off);
    }
    void call(int32_t helper) { emit(BPF_JMP | BPF_CALL, 0, 0, 0, helper); }
    // r0 = helper(map, the 32-bit key on the stack at key_off).
    void with_key(int32_t helper, int map_fd, int16_t key_off) {
        emit(BPF_LD | BPF_DW | BPF_IMM, BPF_REG_1, BPF_PSEUDO_MAP_FD, 0, map_fd);
        emit(0, 0, 0, 0, 0);
        stack_pointer(BPF_REG_2, key_off);
        call(helper);
    }
    // r0 = the value under the key, or null.
    void lookup(int map_fd, int16_t key_off) {
        with_key(BPF_FUNC_map_lookup_elem, map_fd, key_off);
    }
    // r0 = 0 when the key was there and is gone now.
    void forget(int map_fd, int16_t key_off) {
        with_key(BPF_FUNC_map_delete_elem, map_fd, key_off);
    }
    void done(int32_t verdict) {
        move_imm(BPF_REG_0, verdict);
        emit(BPF_JMP | BPF_EXIT, 0, 0, 0, 0);
    }
};

// The socket filter. Its verdict is the number of bytes to keep: 0 drops the event, -1
// (all of them) passes it on to user space.
//
//   load the event; a message too short to hold one passes
//   fork:   a thread is counted for its own process (child_tgid), a process for its
//           parent (parent_tgid). A new process under the pid of a known parent means
//           that parent is gone. A maker with a counter: count and drop; else pass.
//   exit, rename: only the main thread's are the process's.
//   exec, and those: a known parent changes or goes.
//   none:   the answer to the subscription: pass. Anything else: drop.
// A known parent that changes or goes is forgotten here, before its event passes: what
// it or its successor under the pid forks next must not be counted under its name while
// user space has still to read the event.
std::vector<bpf_insn> filter_program(int parents_fd, int counters_fd) {
    constexpr uint8_t R0 = BPF_REG_0, R1 = BPF_REG_1, R2 = BPF_REG_2, R3 = BPF_REG_3,
                      R4 = BPF_REG_4, R6 = BPF_REG_6, R7 = BPF_REG_7, R8 = BPF_REG_8,
                      R9 = BPF_REG_9;
    Assembler a;
    a.move(R6, R1);  // the packet, kept across calls
    a.move(R1, R6);
    a.move_imm(R2, static_cast<int32_t>(PROC_EVENT_OFFSET));
    a.stack_pointer(R3, STACK_EVENT);
    a.move_imm(R4, EVENT_BYTES);
    a.call(BPF_FUNC_skb_load_bytes);
    a.jump(BPF_JMP | BPF_JNE | BPF_K, R0, 0, 0, PASS);
    a.load32(R7, BPF_REG_10, STACK_WHAT);
    a.load32(R8, BPF_REG_10, STACK_PID);
    a.load32(R9, BPF_REG_10, STACK_TGID);
    a.jump(BPF_JMP32 | BPF_JEQ | BPF_K, R7, 0, EVENT_FORK, FORK);
    a.jump(BPF_JMP32 | BPF_JEQ | BPF_K, R7, 0, EVENT_NONE, PASS);
    a.jump(BPF_JMP32 | BPF_JEQ | BPF_K, R7, 0, EVENT_EXEC, KNOWN);
    a.jump(BPF_JMP32 | BPF_JEQ | BPF_K, R7, 0, EVENT_COMM, LEADER);
    a.jump(BPF_JMP32 | BPF_JEQ | BPF_K, R7, 0, EVENT_EXIT, LEADER);
    a.jump(BPF_JMP | BPF_JA, 0, 0, 0, DROP);

    a.place(LEADER);
    a.jump(BPF_JMP32 | BPF_JNE | BPF_X, R8, R9, 0, DROP);
    a.place(KNOWN);  // forget tgid; pass when it was known
    a.store32(BPF_REG_10, STACK_KEY, R9);
    a.forget(parents_fd, STACK_KEY);
    a.jump(BPF_JMP | BPF_JNE | BPF_K, R0, 0, 0, DROP);
    a.jump(BPF_JMP | BPF_JA, 0, 0, 0, PASS);

    a.place(FORK);
    a.load32(R8, BPF_REG_10, STACK_CHILD_PID);
    a.load32(R7, BPF_REG_10, STACK_CHILD_TGID);
    a.jump(BPF_JMP32 | BPF_JNE | BPF_X, R8, R7, 0, COUNT);
    a.store32(BPF_REG_10, STACK_KEY, R7);
    a.forget(parents_fd, STACK_KEY);
    a.jump(BPF_JMP | BPF_JEQ | BPF_K, R0, 0, 0, PASS);
    a.move(R7, R9);
    a.place(COUNT);  // R7: the maker
    a.store32(BPF_REG_10, STACK_KEY, R7);
    a.lookup(parents_fd, STACK_KEY);
    a.jump(BPF_JMP | BPF_JEQ | BPF_K, R0, 0, 0, PASS);
    // A known parent without a counter (NO_SLOT) finds no counter: pass.
    a.load32(R1, R0, 0);
    a.store32(BPF_REG_10, STACK_SLOT, R1);
    a.lookup(counters_fd, STACK_SLOT);
    a.jump(BPF_JMP | BPF_JEQ | BPF_K, R0, 0, 0, PASS);
    a.move_imm(R1, 1);
    a.emit(BPF_STX | BPF_DW | BPF_ATOMIC, R0, R1, 0, BPF_ADD);

    a.place(DROP);
    a.done(0);
    a.place(PASS);
    a.done(-1);
    return a.finish();
}

int create_map(uint32_t type, uint32_t value_size, uint32_t flags) {
    bpf_attr attr{};
    attr.map_type = type;
    attr.key_size = sizeof(uint32_t);
    attr.value_size = value_size;
    attr.max_entries = PARENT_LIMIT;
    attr.map_flags = flags;
    return static_cast<int>(bpf(BPF_MAP_CREATE, attr));
}

std::size_t counters_bytes() {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (PARENT_LIMIT * sizeof(uint64_t) + page - 1) / page * page;
}

}  // namespace

bool open_kernel_counts(KernelCounts& counts, std::string& error) {
    counts.parents_fd = create_map(BPF_MAP_TYPE_HASH, sizeof(uint32_t), 0);
    if (counts.parents_fd < 0) {
        error = std::string("cannot create the parents' map: ") + std::strerror(errno);
        return false;
    }
    counts.counters_fd = create_map(BPF_MAP_TYPE_ARRAY, sizeof(uint64_t), BPF_F_MMAPABLE);
    if (counts.counters_fd < 0) {
        error = std::string("cannot create the counters: ") + std::strerror(errno);
        close_kernel_counts(counts);
        return false;
    }
    void* mapped = mmap(nullptr, counters_bytes(), PROT_READ, MAP_SHARED, counts.counters_fd, 0);
    if (mapped == MAP_FAILED) {
        error = std::string("cannot map the counters: ") + std::strerror(errno);
        close_kernel_counts(counts);
        return false;
    }
    counts.counters = static_cast<const uint64_t*>(mapped);
    const std::vector<bpf_insn> program = filter_program(counts.parents_fd, counts.counters_fd);
    bpf_attr attr{};
    attr.prog_type = BPF_PROG_TYPE_SOCKET_FILTER;
    attr.insn_cnt = static_cast<uint32_t>(program.size());
    attr.insns = reinterpret_cast<uintptr_t>(program.data());
    attr.license = reinterpret_cast<uintptr_t>("MIT");
    counts.program_fd = static_cast<int>(bpf(BPF_PROG_LOAD, attr));
    if (counts.program_fd < 0) {
        error = std::string("cannot load the fork-counting filter: ") + std::strerror(errno);
        close_kernel_counts(counts);
        return false;
    }
    counts.free_slots.clear();
    for (int32_t slot = PARENT_LIMIT - 1; slot >= 0; --slot) counts.free_slots.push_back(slot);
    return true;
}

bool attach_kernel_counts(const KernelCounts& counts, int socket_fd, std::string& error) {
    if (setsockopt(socket_fd, SOL_SOCKET, SO_ATTACH_BPF, &counts.program_fd,
                   sizeof counts.program_fd) == 0)
        return true;
    error = std::string("cannot attach the fork-counting filter: ") + std::strerror(errno);
    return false;
}

void close_kernel_counts(KernelCounts& counts) {
    if (counts.counters) munmap(const_cast<uint64_t*>(counts.counters), counters_bytes());
    for (int* fd : {&counts.program_fd, &counts.counters_fd, &counts.parents_fd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    counts.counters = nullptr;
    counts.free_slots.clear();
}

bool track_parent(KernelCounts& counts, int32_t tgid, int32_t& slot) {
    slot = counts.free_slots.empty() ? NO_SLOT : counts.free_slots.back();
    bpf_attr attr{};
    attr.map_fd = static_cast<uint32_t>(counts.parents_fd);
    attr.key = reinterpret_cast<uintptr_t>(&tgid);
    attr.value = reinterpret_cast<uintptr_t>(&slot);
    attr.flags = BPF_ANY;
    const bool known = bpf(BPF_MAP_UPDATE_ELEM, attr) == 0;
    if (known && slot != NO_SLOT) {
        counts.free_slots.pop_back();
    } else {
        slot = -1;
    }
    return known;
}

void untrack_parent(KernelCounts& counts, int32_t tgid) {
    bpf_attr attr{};
    attr.map_fd = static_cast<uint32_t>(counts.parents_fd);
    attr.key = reinterpret_cast<uintptr_t>(&tgid);
    bpf(BPF_MAP_DELETE_ELEM, attr);
}

void release_slot(KernelCounts& counts, int32_t slot) { counts.free_slots.push_back(slot); }

uint64_t slot_count(const KernelCounts& counts, int32_t slot) {
    // The filter adds atomically on other CPUs; an aligned 64-bit load sees whole values.
    return __atomic_load_n(&counts.counters[slot], __ATOMIC_RELAXED);
}
