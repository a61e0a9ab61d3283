#include "engine/proc_connector.h"

#include <linux/capability.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>

#include "engine/fork_origins.h"
#include "engine/privilege.h"

namespace {

// The answer to a subscription comes at once; a kernel that ignores it (a process outside
// the initial namespaces) sends nothing, ever.
constexpr int SUBSCRIBE_ANSWER_MS = 500;
// The largest message the connector sends is one event; this leaves room.
constexpr std::size_t MESSAGE_BYTES = 512;

// Every kind of event has at least a fork's four words.
constexpr std::size_t EVENT_WORDS_END = PROC_EVENT_CHILD_TGID + sizeof(uint32_t);
constexpr std::size_t COMM_BYTES = sizeof(proc_event::event_data.comm.comm);

uint32_t word_at(const unsigned char* data, std::size_t offset) {
    uint32_t value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

// The answer's ack is the request's plus one. Ours is our pid, so that the answers to
// other listeners' requests, which reach every listener, are told apart (the kernel
// numbers the answer's sequence itself).
uint32_t subscription_ack() { return static_cast<uint32_t>(getpid()); }

// Kernels since 6.6 also take a request of two words, the operation and the kinds of
// event wanted, and send a listener only those. Older kernels ignore it without an
// answer. The answer to a request that narrows the kinds is itself a kind the kernel
// drops, so support is learnt from a request for every kind, which it answers.
constexpr uint32_t WANTED_EVENTS = PROC_EVENT_KIND_FORK | PROC_EVENT_KIND_EXEC |
                                   PROC_EVENT_KIND_COMM;
// PROC_EVENT_ALL of those kernels (older headers lack it): only exactly it is answered.
constexpr uint32_t EVERY_EVENT = 0xe00003c7u;
// Pids stay below 2^22: the acks of the two-word requests are told from the plain one's.
constexpr uint32_t KINDS_ACK = 1u << 22;

// PROC_CN_MCAST_LISTEN or PROC_CN_MCAST_IGNORE; with kinds, the two-word form.
bool send_subscription(int fd, uint32_t operation, std::optional<uint32_t> kinds = {}) {
    const uint32_t words[2] = {operation, kinds.value_or(0)};
    const std::size_t size = kinds ? sizeof words : sizeof words[0];
    alignas(nlmsghdr) unsigned char message[NLMSG_LENGTH(sizeof(cn_msg) + sizeof words)]{};
    const std::size_t length = NLMSG_LENGTH(sizeof(cn_msg) + size);
    nlmsghdr header{};
    header.nlmsg_len = uint32_t(length);
    header.nlmsg_type = NLMSG_DONE;
    header.nlmsg_pid = 0;
    cn_msg body{};
    body.id.idx = CN_IDX_PROC;
    body.id.val = CN_VAL_PROC;
    body.ack = subscription_ack() + (kinds ? KINDS_ACK : 0);
    body.len = uint16_t(size);
    std::memcpy(message, &header, sizeof header);
    std::memcpy(message + NLMSG_HDRLEN, &body, sizeof body);
    std::memcpy(message + NLMSG_HDRLEN + sizeof body, words, size);
    return send(fd, message, length, 0) == static_cast<ssize_t>(length);
}

// One datagram from the kernel (not from another process that found the group); 0 when
// none is queued, -1 after an overflow, which the caller counts.
ssize_t receive(int fd, unsigned char* buffer, std::size_t size) {
    for (;;) {
        sockaddr_nl from{};
        socklen_t from_size = sizeof from;
        const ssize_t got = recvfrom(fd, buffer, size, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &from_size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == ENOBUFS) return -1;
        if (got <= 0) return 0;
        if (from.nl_pid == 0) return got;
    }
}

// The datagrams of one system call: under a storm the events come by the thousand, and a
// call for each would cost more than everything else done with them.
constexpr std::size_t BATCH = 256;
struct Batch {
    alignas(nlmsghdr) unsigned char buffers[BATCH][MESSAGE_BYTES];
    sockaddr_nl from[BATCH];
    iovec parts[BATCH];
    mmsghdr headers[BATCH];
};

// Up to count datagrams into batch (each one's sender in from, its size in its header); 0
// when none is queued, -1 after an overflow, which the caller counts.
int receive_batch(int fd, Batch& batch, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        batch.parts[i] = {batch.buffers[i], MESSAGE_BYTES};
        batch.headers[i] = {};
        batch.headers[i].msg_hdr.msg_name = &batch.from[i];
        batch.headers[i].msg_hdr.msg_namelen = sizeof batch.from[i];
        batch.headers[i].msg_hdr.msg_iov = &batch.parts[i];
        batch.headers[i].msg_hdr.msg_iovlen = 1;
    }
    for (;;) {
        const int got = recvmmsg(fd, batch.headers, unsigned(count), MSG_DONTWAIT, nullptr);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == ENOBUFS) return -1;
        return got < 0 ? 0 : got;
    }
}

// Waits for the kernel's answer to the subscription, dropping the events before it (they
// belong to no watch yet); its error number, or ETIMEDOUT without an answer. The answer to
// the request for every kind, sent after it, is queued behind it at once when it comes at
// all (the kernel answers within the send): kinds says whether it did, without error.
int subscription_answer(ProcConnector& connector, bool& kinds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(SUBSCRIBE_ANSWER_MS);
    alignas(nlmsghdr) unsigned char buffer[MESSAGE_BYTES];
    std::optional<int> answer;
    kinds = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return answer.value_or(ETIMEDOUT);
        pollfd readable{connector.fd, POLLIN, 0};
        if (poll(&readable, 1, answer ? 0 : static_cast<int>(left.count())) <= 0) {
            if (answer) return *answer;
            continue;
        }
        const ssize_t got = receive(connector.fd, buffer, sizeof buffer);
        if (got < 0) ++connector.overflows;
        ProcEvent event;
        if (got <= 0 || !parse_proc_event(buffer, static_cast<std::size_t>(got), event) ||
            event.what != PROC_EVENT_KIND_NONE)
            continue;
        // The ack's err sits where a pid would.
        if (event.acknowledge == subscription_ack() + 1) answer = int(event.pid);
        if (event.acknowledge == subscription_ack() + KINDS_ACK + 1) kinds = event.pid == 0;
        if (answer && kinds) return *answer;
    }
}

}  // namespace

ConnectorOpen open_proc_connector(ProcConnector& connector, std::string& error) {
    connector.fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          NETLINK_CONNECTOR);
    if (connector.fd < 0) {
        error = std::string("no process-event connector: ") + std::strerror(errno);
        return ConnectorOpen::failed;
    }
    // FORCE goes past net.core.rmem_max, which the capability this needs anyway allows.
    // The kernel doubles what it is asked for, for its own bookkeeping.
    const int buffer = CONNECTOR_BUFFER_BYTES / 2;
    if (setsockopt(connector.fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        setsockopt(connector.fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = CN_IDX_PROC;
    int answer = 0;
    if (bind(connector.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        answer = errno;
    } else if (!send_subscription(connector.fd, PROC_CN_MCAST_LISTEN) ||
               !send_subscription(connector.fd, PROC_CN_MCAST_LISTEN, EVERY_EVENT)) {
        answer = errno;
    } else {
        answer = subscription_answer(connector, connector.narrowed);
    }
    if (answer == 0) {
        connector.listening = connector.fd;
        // Without the exits (one message for each new task), a storm costs half the
        // receiving; the table does without them.
        if (connector.narrowed)
            connector.narrowed =
                send_subscription(connector.fd, PROC_CN_MCAST_LISTEN, WANTED_EVENTS);
        return ConnectorOpen::ok;
    }
    error = std::string("process events refused: ") + std::strerror(answer);
    close_proc_connector(connector);
    return answer == EPERM || answer == EACCES ? ConnectorOpen::denied : ConnectorOpen::failed;
}

void leave_proc_events(ProcConnector& connector) {
    const int fd = std::atomic_ref<int>(connector.listening).exchange(-1);
    if (fd < 0) return;
    const bool raised = raise_capability(CAP_NET_ADMIN);
    send_subscription(fd, PROC_CN_MCAST_IGNORE);
    if (raised) lower_capability(CAP_NET_ADMIN);
}

void close_proc_connector(ProcConnector& connector) {
    leave_proc_events(connector);
    if (connector.fd >= 0) ::close(connector.fd);
    connector.fd = -1;
    connector.held.clear();
}

std::size_t drain_proc_connector(ProcConnector& connector, ParentTable& table, std::size_t limit,
                                 uint64_t until_ns) {
    // What was read past the previous interval's end comes first, in order.
    std::size_t applied = 0;
    while (applied < connector.held.size() && connector.held[applied].at_ns <= until_ns)
        apply_proc_event(table, connector.held[applied++]);
    connector.held.erase(connector.held.begin(), connector.held.begin() + std::ptrdiff_t(applied));
    if (!connector.held.empty()) return 0;
    Batch batch;
    std::size_t read = 0;
    while (read < limit) {
        const int got = receive_batch(connector.fd, batch, std::min(BATCH, limit - read));
        if (got == 0) break;
        if (got < 0) {
            ++read;
            ++connector.overflows;
            continue;
        }
        read += std::size_t(got);
        for (int i = 0; i < got; ++i) {
            ProcEvent event;
            if (batch.from[i].nl_pid != 0 ||
                !parse_proc_event(batch.buffers[i], batch.headers[i].msg_len, event))
                continue;
            if (!connector.held.empty() || event.at_ns > until_ns) {
                connector.held.push_back(std::move(event));
            } else {
                apply_proc_event(table, event);
            }
        }
        if (!connector.held.empty()) break;
    }
    return read;
}

void discard_proc_events(ProcConnector& connector) {
    connector.held.clear();
    alignas(nlmsghdr) unsigned char buffer[MESSAGE_BYTES];
    for (ssize_t got; (got = receive(connector.fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0) ++connector.overflows;
    }
}

uint64_t lost_proc_events(const ProcConnector& connector) {
    uint32_t memory[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof memory;
    if (connector.fd >= 0 &&
        getsockopt(connector.fd, SOL_SOCKET, SO_MEMINFO, memory, &size) == 0 &&
        size > SK_MEMINFO_DROPS * sizeof(uint32_t)) {
        return memory[SK_MEMINFO_DROPS];
    }
    // Without the kernel's count, each overflow stands for at least one lost event.
    return connector.overflows;
}

bool parse_proc_event(const unsigned char* data, std::size_t size, ProcEvent& event) {
    if (size < PROC_EVENT_OFFSET + EVENT_WORDS_END) return false;
    nlmsghdr header;
    std::memcpy(&header, data, sizeof header);
    cn_msg body;
    std::memcpy(&body, data + NLMSG_HDRLEN, sizeof body);
    if (header.nlmsg_len > size || header.nlmsg_len < PROC_EVENT_OFFSET + EVENT_WORDS_END ||
        body.id.idx != CN_IDX_PROC || body.id.val != CN_VAL_PROC ||
        NLMSG_HDRLEN + sizeof body + body.len > header.nlmsg_len ||
        body.len < EVENT_WORDS_END) {
        return false;
    }
    event = ProcEvent{};
    event.acknowledge = body.ack;
    const unsigned char* at = data + PROC_EVENT_OFFSET;
    event.what = word_at(at, PROC_EVENT_WHAT);
    std::memcpy(&event.at_ns, at + PROC_EVENT_TIME, sizeof event.at_ns);
    event.pid = static_cast<int32_t>(word_at(at, PROC_EVENT_PID));
    event.tgid = static_cast<int32_t>(word_at(at, PROC_EVENT_TGID));
    if (event.what == PROC_EVENT_KIND_FORK) {
        event.child_pid = static_cast<int32_t>(word_at(at, PROC_EVENT_CHILD_PID));
        event.child_tgid = static_cast<int32_t>(word_at(at, PROC_EVENT_CHILD_TGID));
    } else if (event.what == PROC_EVENT_KIND_COMM) {
        if (body.len < PROC_EVENT_COMM + COMM_BYTES) return false;
        const char* comm = reinterpret_cast<const char*>(at + PROC_EVENT_COMM);
        event.command.assign(comm, strnlen(comm, COMM_BYTES));
    }
    return true;
}

void apply_proc_event(ParentTable& table, const ProcEvent& event) {
    switch (event.what) {
    case PROC_EVENT_KIND_FORK:
        note_fork(table, event.tgid, event.child_pid, event.child_tgid, event.at_ns);
        break;
    case PROC_EVENT_KIND_EXEC: note_exec(table, event.tgid, event.at_ns); break;
    case PROC_EVENT_KIND_COMM:
        note_comm(table, event.pid, event.tgid, event.command, event.at_ns);
        break;
    case PROC_EVENT_KIND_EXIT: note_exit(table, event.pid, event.tgid); break;
    default: break;
    }
}
