// A process's context: its user's name from a passwd file, its service from its cgroup.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>

#include "engine/process_context.h"
#include "engine/proc_files.h"
#include "tests/support/fake_proc.h"

namespace {

const std::string PASSWD = std::string(PIDPULSE_SOURCE_DIR) + "/tests/engine/data/passwd";

TEST(UserName, FromThePasswdFileElseTheUid) {
    struct Case {
        uint32_t uid;
        const char* name;
    };
    const Case cases[] = {
        {0, "root"},           // the first line of a uid names it, not toor after it
        {33, "www-data"},
        {65534, "nobody"},
        {1000, "dev"},
        {1002, "last"},        // the last line, without its newline
        {1003, "1003"},        // a line without a name names nobody
        {4294967294, "svc"},
        {0xffffffff, ""},      // no uid known
        {1001, "1001"},        // not in the file
        {5, "5"},              // not the -5 of a line that is not a number
    };
    for (const Case& c : cases) EXPECT_EQ(user_name(c.uid, PASSWD), c.name) << c.uid;
    // Without the file every user is a uid.
    EXPECT_EQ(user_name(0, PASSWD + ".missing"), "0");
    // This system's own root.
    if (access("/etc/passwd", R_OK) == 0) {
        EXPECT_EQ(user_name(0), "root");
    }
}

TEST(UserName, RowsAreNamedFromOneRead) {
    std::vector<OriginRow> rows(3);
    rows[0].maker.uid = 1000;
    rows[1].maker.uid = 1001;
    rows[2].maker = maker_named("(unknown)");
    PasswdFile passwd{PASSWD};
    name_users(rows, passwd);
    EXPECT_EQ(rows[0].user, "dev");
    EXPECT_EQ(rows[1].user, "1001");
    EXPECT_EQ(rows[2].user, "");
}

// Each sample names its users from the file as it is then, however it was changed.
TEST(UserName, AChangedFileIsReadAgain) {
    FakeProc dir;
    PasswdFile passwd{dir.path() + "/passwd"};
    const auto named = [&] {
        std::vector<OriginRow> rows(1);
        rows[0].maker.uid = 1000;
        name_users(rows, passwd);
        return rows[0].user;
    };
    const auto modified = [&](long seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        utimensat(AT_FDCWD, passwd.path.c_str(), times, 0);
    };
    EXPECT_EQ(named(), "1000");  // not there yet
    dir.write("passwd", "dev:x:1000:1000::/home/dev:/bin/sh\n");
    modified(1000);
    EXPECT_EQ(named(), "dev");
    // Written in place, as long as before, at another time.
    dir.write("passwd", "ops:x:1000:1000::/home/dev:/bin/sh\n");
    modified(2000);
    EXPECT_EQ(named(), "ops");
    // Another file put in its place, at the same time as the one before.
    dir.write("passwd.new", "qa:x:1000:1000::/home/dev:/bin/sh\n");
    ASSERT_EQ(rename((dir.path() + "/passwd.new").c_str(), passwd.path.c_str()), 0);
    modified(2000);
    EXPECT_EQ(named(), "qa");
    unlink(passwd.path.c_str());
    EXPECT_EQ(named(), "1000");
}

TEST(ServiceOfCgroup, UnitsAndContainers) {
    const std::string id = "3f2a9c0d1e2b4a5968778695a4b3c2d1e0f9a8b7c6d5e4f30123456789abcdef";
    struct Case {
        std::string path;
        const char* service;
    };
    const Case cases[] = {
        {"/system.slice/cron.service", "cron.service"},
        {"/system.slice/system-getty.slice/getty@tty1.service", "getty@tty1.service"},
        {"/init.scope", "init.scope"},
        {"/user.slice/user-1000.slice/session-2.scope", "session-2.scope"},
        // A desktop's terminal: the user's service manager, not its scope of the moment.
        {"/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-org.gnome.Terminal.slice/vte-spawn-5d8e4c4a.scope",
         "user@1000.service"},
        {"/system.slice/docker-" + id + ".scope", "3f2a9c0d1e2b"},
        {"/machine.slice/libpod-" + id + ".scope", "3f2a9c0d1e2b"},
        {"/machine.slice/libpod-conmon-" + id + ".scope", "3f2a9c0d1e2b"},
        {"/kubepods.slice/kubepods-burstable.slice/kubepods-burstable-pod1a2b_3c4d.slice/"
         "cri-containerd-" + id + ".scope",
         "3f2a9c0d1e2b"},
        {"/kubepods.slice/kubepods-besteffort.slice/crio-" + id + ".scope", "3f2a9c0d1e2b"},
        // The cgroupfs driver names the container by its id alone.
        {"/docker/" + id, "3f2a9c0d1e2b"},
        {"/kubepods/burstable/pod1a2b/" + id, "3f2a9c0d1e2b"},
        // A container with systemd inside is the container, whatever runs in it.
        {"/system.slice/docker-" + id + ".scope/system.slice/cron.service", "3f2a9c0d1e2b"},
        // Not a container: too short, not hex, upper case.
        {"/system.slice/docker-3f2a9c0d1e2b.scope", "docker-3f2a9c0d1e2b.scope"},
        {"/docker/" + id.substr(1) + "g", ""},
        {"/user.slice", ""},
        {"/", ""},
        {"", ""},
        {"/.service", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(service_of_cgroup(c.path), c.service) << c.path;
}

TEST(ServiceOfCgroup, AMakerHasTheServiceOfItsUnifiedLine) {
    FakeProc proc;
    proc.add_task(42, 42, 1, "cron", 1);
    proc.write("42/cgroup", "12:pids:/old\n0::/system.slice/cron.service\n");
    const std::optional<ForkMaker> maker = read_fork_maker(proc.path(), 42);
    ASSERT_TRUE(maker);
    EXPECT_EQ(maker->service, "cron.service");
}

}  // namespace
