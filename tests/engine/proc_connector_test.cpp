// The kernel's process events: the messages as parsed, and, as root, the real connector
// counting the forks and threads of a child of this test.
#include <gtest/gtest.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/fork_origins.h"
#include "engine/proc_connector.h"
#include "engine/who.h"
#include "tests/engine/origin_rows.h"

namespace {

// A connector datagram as the kernel sends one: headers, then a proc_event of 40 bytes.
std::vector<unsigned char> message(uint32_t what, std::vector<uint32_t> data,
                                   uint32_t idx = CN_IDX_PROC, std::size_t cut = 0) {
    std::vector<unsigned char> bytes(NLMSG_HDRLEN + sizeof(cn_msg) + sizeof(proc_event), 0);
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(bytes.size());
    header.nlmsg_type = NLMSG_DONE;
    cn_msg body{};
    body.id.idx = idx;
    body.id.val = CN_VAL_PROC;
    body.ack = 7;
    body.len = sizeof(proc_event);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + NLMSG_HDRLEN, &body, sizeof body);
    const std::size_t event = NLMSG_HDRLEN + sizeof body;
    std::memcpy(bytes.data() + event, &what, sizeof what);
    std::memcpy(bytes.data() + event + 16, data.data(), data.size() * sizeof(uint32_t));
    bytes.resize(bytes.size() - cut);
    return bytes;
}

std::vector<uint32_t> comm_words(const char* name) {
    std::vector<uint32_t> words(2 + 4, 0);
    words[0] = 42;
    words[1] = 40;
    std::memcpy(&words[2], name, std::min<std::size_t>(std::strlen(name), 16));
    return words;
}

TEST(ParseProcEvent, FindsTheFieldsOfEachKind) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool ok;
        ProcEvent event;
    };
    const Case cases[] = {
        {"fork", message(0x1, {10, 11, 12, 13}), true, {7, 0x1, 10, 11, 12, 13, ""}},
        {"exec", message(0x2, {20, 21}), true, {7, 0x2, 20, 21, 0, 0, ""}},
        {"exit", message(0x80000000u, {30, 30, 0, 17}), true, {7, 0x80000000u, 30, 30, 0, 0, ""}},
        {"rename", message(0x200, comm_words("renamed")), true, {7, 0x200, 42, 40, 0, 0, "renamed"}},
        {"a name of all 16 bytes, no NUL", message(0x200, comm_words("0123456789abcdefXX")), true,
         {7, 0x200, 42, 40, 0, 0, "0123456789abcdef"}},
        {"the answer to a request", message(0x0, {1}), true, {7, 0x0, 1, 0, 0, 0, ""}},
        {"another connector", message(0x1, {10, 11, 12, 13}, CN_IDX_PROC + 1), false, {}},
        {"cut short", message(0x1, {10, 11, 12, 13}, CN_IDX_PROC, 30), false, {}},
    };
    for (const Case& c : cases) {
        ProcEvent event;
        ASSERT_EQ(parse_proc_event(c.bytes.data(), c.bytes.size(), event), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(event.acknowledge, c.event.acknowledge) << c.name;
        EXPECT_EQ(event.what, c.event.what) << c.name;
        EXPECT_EQ(event.pid, c.event.pid) << c.name;
        EXPECT_EQ(event.tgid, c.event.tgid) << c.name;
        EXPECT_EQ(event.child_pid, c.event.child_pid) << c.name;
        EXPECT_EQ(event.child_tgid, c.event.child_tgid) << c.name;
        EXPECT_EQ(event.command, c.event.command) << c.name;
    }
    ProcEvent event;
    EXPECT_FALSE(parse_proc_event(nullptr, 0, event));
}

// One end of a pipe to wait on and the other to let go.
struct Gate {
    int fds[2] = {-1, -1};
    Gate() { EXPECT_EQ(pipe(fds), 0); }
    ~Gate() {
        for (int fd : fds) if (fd >= 0) close(fd);
    }
    void open_it() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
    void wait() {
        char byte;
        EXPECT_EQ(read(fds[0], &byte, 1), 1);
    }
};

void make_children(int count) {
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) _exit(0);
        waitpid(pid, nullptr, 0);
    }
}

// The connector needs CAP_NET_ADMIN: these run as root only.
class ConnectorTest : public testing::Test {
protected:
    ProcConnector connector;
    ParentTable table;
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the process-event connector needs root (CAP_NET_ADMIN)";
        std::string error;
        ASSERT_EQ(open_proc_connector(connector, error), ConnectorOpen::ok) << error;
    }
    void TearDown() override {
        clear_parents(table);
        close_proc_connector(connector);
    }
    // Everything queued now.
    std::size_t drain() { return drain_proc_connector(connector, table, 1 << 20); }
    // Drains until done holds, for up to 2 s.
    bool drain_until(const std::function<bool()>& done) {
        for (int i = 0; i < 100; ++i) {
            drain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // A child called name that makes one child and waits until that fork has been read
    // (the table knows it as a parent now), then does the rest and ends.
    pid_t known_parent(const char* name, const std::function<void()>& rest) {
        Gate first, known;
        const pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_NAME, name, 0, 0, 0);
            make_children(1);
            first.open_it();
            known.wait();
            rest();
            _exit(0);
        }
        first.wait();
        drain();
        known.open_it();
        return child;
    }
};

TEST_F(ConnectorTest, CountsAChildsForksAndThreadsUnderItsName) {
    Gate done, end;
    const pid_t child = known_parent("origin test", [&] {
        make_children(49);
        for (int i = 0; i < 10; ++i) std::thread([] {}).join();
        done.open_it();
        end.wait();
    });
    ASSERT_GE(child, 0);
    done.wait();
    drain();
    // Other work forking fast enough to overflow the queue takes events of the child's too.
    if (const uint64_t lost = lost_proc_events(connector); lost > 0) {
        end.open_it();
        waitpid(child, nullptr, 0);
        GTEST_SKIP() << "the kernel dropped " << lost << " process events: the machine forks "
                     << "too fast beside this test for an exact count";
    }
    ASSERT_EQ(table.parents.count(child), 1u);
    EXPECT_EQ(table.parents.at(child).forks, 60u);
    end.open_it();
    waitpid(child, nullptr, 0);
    // The kernel tells of an exit only after the parent may have reaped it; one that narrows
    // the events tells of none, and the record waits until its room is needed.
    if (!connector.narrowed) {
        EXPECT_TRUE(drain_until([&] { return table.parents.count(child) == 0; }))
            << "the exit ends the parent";
    }
    const OriginTally tally = close_parents(table);
    ASSERT_EQ(count_of(tally, "origin test"), 1u);
    const CommandTally& made = *tallied(tally, "origin test");
    EXPECT_EQ(made.forks, 60u);
    EXPECT_EQ(made.top_parent, child);
    EXPECT_EQ(made.top_forks, 60u);
}

TEST_F(ConnectorTest, AProcessThatRunsANewProgramIsNamedAfterIt) {
    // sh under a name of its own, which no other sh on the machine shares.
    char dir[] = "/tmp/pidpulse-exec-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string shell = std::string(dir) + "/origin-sh";
    ASSERT_EQ(symlink("/bin/sh", shell.c_str()), 0);
    int to_shell[2];
    ASSERT_EQ(pipe(to_shell), 0);
    const pid_t child = known_parent("before exec", [&] {
        dup2(to_shell[0], 0);
        close(to_shell[1]);
        // Two forks of the shell's, then it waits for its input to end.
        execl(shell.c_str(), "sh", "-c", "/bin/true; /bin/true; read x",
              static_cast<char*>(nullptr));
    });
    ASSERT_GE(child, 0);
    close(to_shell[0]);
    // The shell is alive until its input ends: its name can be read at its first fork.
    drain_until([&] {
        return table.parents.count(child) && table.parents.at(child).maker->command == "origin-sh";
    });
    close(to_shell[1]);
    waitpid(child, nullptr, 0);
    drain();
    unlink(shell.c_str());
    rmdir(dir);
    const OriginTally tally = close_parents(table);
    ASSERT_EQ(count_of(tally, "before exec"), 1u);
    EXPECT_EQ(tallied(tally, "before exec")->forks, 1u);
    ASSERT_EQ(count_of(tally, "origin-sh"), 1u);
    EXPECT_EQ(tallied(tally, "origin-sh")->forks, 2u);
    EXPECT_EQ(tallied(tally, "origin-sh")->top_parent, child);
}

TEST_F(ConnectorTest, AnIntervalEndsAtItsMomentAndWhatCameLaterWaitsForTheNext) {
    const auto self = static_cast<int32_t>(getpid());
    make_children(10);
    const timespec end = monotonic_now();
    make_children(5);
    drain_proc_connector(connector, table, 1 << 20,
                         uint64_t(end.tv_sec) * 1000000000 + uint64_t(end.tv_nsec));
    ASSERT_EQ(table.parents.count(self), 1u);
    EXPECT_EQ(table.parents.at(self).forks, 10u);
    close_parents(table);
    drain();
    EXPECT_EQ(table.parents.at(self).forks, 5u);
}

bool kernel_narrows_events() {
    utsname names{};
    int major = 0, minor = 0;
    if (uname(&names) != 0 || std::sscanf(names.release, "%d.%d", &major, &minor) != 2)
        return false;
    return major > 6 || (major == 6 && minor >= 6);
}

TEST_F(ConnectorTest, AKernelThatNarrowsTheEventsSendsNoExits) {
    const bool narrows = kernel_narrows_events();
    EXPECT_EQ(connector.narrowed, narrows);
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GE(child, 0);
    waitpid(child, nullptr, 0);
    // Both are queued before the wait returns, if they are sent at all.
    bool forked = false, exited = false;
    alignas(nlmsghdr) unsigned char buffer[512];
    for (ssize_t got; (got = recv(connector.fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
        ProcEvent event;
        if (!parse_proc_event(buffer, std::size_t(got), event)) continue;
        forked |= event.what == PROC_EVENT_KIND_FORK && event.child_tgid == child;
        exited |= event.what == PROC_EVENT_KIND_EXIT && event.tgid == child;
    }
    EXPECT_TRUE(forked);
    EXPECT_EQ(exited, !narrows) << (narrows ? "an exit came" : "no exit came");
}

TEST_F(ConnectorTest, TheReceiveBufferIsWhatItIsMeantToBe) {
    int size = 0;
    socklen_t length = sizeof size;
    ASSERT_EQ(getsockopt(connector.fd, SOL_SOCKET, SO_RCVBUF, &size, &length), 0);
    EXPECT_EQ(size, CONNECTOR_BUFFER_BYTES);
}

TEST(ConnectorWithoutCapability, IsDeniedAndSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "dropping the capability in a child needs root";
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    const pid_t child = fork();
    if (child == 0) {
        // What setpriv --bounding-set=-net_admin leaves: no CAP_NET_ADMIN at all.
        prctl(PR_CAPBSET_DROP, 12 /* CAP_NET_ADMIN */, 0, 0, 0);
        if (setuid(65534) != 0) _exit(1);
        ProcConnector connector;
        std::string error;
        const char outcome = static_cast<char>(open_proc_connector(connector, error));
        [[maybe_unused]] ssize_t n = write(answer[1], &outcome, 1);
        _exit(0);
    }
    char outcome = -1;
    EXPECT_EQ(read(answer[0], &outcome, 1), 1);
    waitpid(child, nullptr, 0);
    close(answer[0]);
    close(answer[1]);
    EXPECT_EQ(outcome, static_cast<char>(ConnectorOpen::denied));
}

// --who with a receive buffer far too small for a burst: the loss is counted, said once on
// stderr and shown in each sample that had some.
TEST(WhoUnderAStorm, ReportsLostEventsOnceAndInTheSample) {
    if (geteuid() != 0) GTEST_SKIP() << "the process-event connector needs root (CAP_NET_ADMIN)";
    WhoEngine who;
    open_who(who, {.tracepoint = false});
    ASSERT_EQ(who.source, OriginSource::exact);
    const int small = 4096;
    ASSERT_EQ(setsockopt(who_event_fd(who), SOL_SOCKET, SO_RCVBUFFORCE, &small, sizeof small), 0);
    uint64_t counter = 0;
    ASSERT_TRUE(read_fork_total(counter));
    begin_who(who, true);
    std::string out;
    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        make_children(2000);
        const uint64_t before = counter;
        ASSERT_TRUE(read_fork_total(counter));
        if (std::optional<OriginSample> origins =
                report_who(who, SampleRow{round, 1.0, counter, "", counter - before, 1.0}))
            for (const std::string& line : origin_console_lines(*origins)) out += line + "\n";
    }
    const std::string err = testing::internal::GetCapturedStderr();
    close_who(who);
    EXPECT_EQ(err, "pidpulse: process events lost: the kernel's queue for them overflowed; each "
                   "sample that lost some says how many\n");
    std::size_t lossy = 0;
    for (std::size_t at = 0; (at = out.find(" events lost\n", at)) != std::string::npos; ++at) ++lossy;
    EXPECT_EQ(lossy, 2u) << out;
}

}  // namespace
