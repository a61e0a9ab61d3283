#pragma once
// The kernel's process events (netlink connector, CN_IDX_PROC): every fork, exec, rename
// and exit as it happens, read without blocking into a ParentTable. Listening needs
// CAP_NET_ADMIN.
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ParentTable;

// Room for the events of a busy while in which the main loop does not read: the kernel
// drops what does not fit (ENOBUFS), and that is counted, not hidden.
constexpr int CONNECTOR_BUFFER_BYTES = 8 << 20;

// One process event, as parse_proc_event finds it in a message.
struct ProcEvent {
    uint32_t acknowledge = 0; // the connector message's ack: an answer's is its request's + 1
    uint32_t what = 0;
    int32_t pid = 0;          // fork: parent_pid; an answer: its error; else process_pid
    int32_t tgid = 0;         // fork: parent_tgid; else process_tgid
    int32_t child_pid = 0;    // fork only
    int32_t child_tgid = 0;   // fork only
    std::string command;      // comm only
    uint64_t at_ns = 0;       // when, CLOCK_MONOTONIC
};

struct ProcConnector {
    int fd = -1;
    int listening = -1;  // fd while subscribed; taken atomically by the one who unsubscribes
    bool narrowed = false;  // the kernel sends only forks, execs and renames: no exits
    uint64_t overflows = 0;  // ENOBUFS reports
    // The events past the end of an interval, read with it, for the next one.
    std::vector<ProcEvent> held;
};

// Where an event starts in a connector datagram, behind the netlink and connector
// headers, and the kinds of event, as the kernel numbers them.
constexpr std::size_t PROC_EVENT_OFFSET = NLMSG_HDRLEN + sizeof(cn_msg);
// Where its words lie in an event: its kind, its time, then a fork's parent pid and tgid and child
// pid and tgid (the events of the other kinds start with their process's pid and tgid),
// and a rename's new name.
constexpr std::size_t PROC_EVENT_WHAT = offsetof(proc_event, what);
constexpr std::size_t PROC_EVENT_TIME = offsetof(proc_event, timestamp_ns);
constexpr std::size_t PROC_EVENT_PID = offsetof(proc_event, event_data.fork.parent_pid);
constexpr std::size_t PROC_EVENT_TGID = offsetof(proc_event, event_data.fork.parent_tgid);
constexpr std::size_t PROC_EVENT_CHILD_PID = offsetof(proc_event, event_data.fork.child_pid);
constexpr std::size_t PROC_EVENT_CHILD_TGID = offsetof(proc_event, event_data.fork.child_tgid);
constexpr std::size_t PROC_EVENT_COMM = offsetof(proc_event, event_data.comm.comm);
constexpr uint32_t PROC_EVENT_KIND_NONE = 0x0;  // the answer to a request
constexpr uint32_t PROC_EVENT_KIND_FORK = 0x1;
constexpr uint32_t PROC_EVENT_KIND_EXEC = 0x2;
constexpr uint32_t PROC_EVENT_KIND_COMM = 0x200;
constexpr uint32_t PROC_EVENT_KIND_EXIT = 0x80000000u;

enum class ConnectorOpen { ok, denied, failed };

// Subscribes to the events, only to the kinds the table needs where the kernel can
// narrow them (6.6 and later). denied: the capability is missing; failed: anything else (no
// connector in this kernel, another namespace), with the reason in error.
ConnectorOpen open_proc_connector(ProcConnector& connector, std::string& error);
// Unsubscribes (PROC_CN_MCAST_IGNORE, so that the kernel stops counting a listener) and
// closes. Unsubscribing needs CAP_NET_ADMIN: it is made effective for the request when it
// is permitted.
void close_proc_connector(ProcConnector& connector);
// Only the unsubscribing, once however many threads or handlers ask: the way out of a run
// that ends without closing. Only system calls: safe in a signal handler.
void leave_proc_events(ProcConnector& connector);
// Reads up to limit queued messages into table, up to the first event after until_ns,
// which is held for the next read; the number read.
std::size_t drain_proc_connector(ProcConnector& connector, ParentTable& table, std::size_t limit,
                                 uint64_t until_ns = UINT64_MAX);
// Drops every queued message unread, and the one held.
void discard_proc_events(ProcConnector& connector);
// Events the kernel could not queue since the socket was opened.
uint64_t lost_proc_events(const ProcConnector& connector);

// The event in one netlink datagram of the connector; false for anything else.
bool parse_proc_event(const unsigned char* data, std::size_t size, ProcEvent& event);
void apply_proc_event(ParentTable& table, const ProcEvent& event);
