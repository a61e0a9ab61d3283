#pragma once
// What tells one bash from another: the name of a process's user and the service its
// cgroup puts it in (a systemd unit or a container).
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/origin_tally.h"

constexpr const char* PASSWD_PATH = "/etc/passwd";

// The user's name from a passwd-format file (no NSS: a directory service's users show as
// their uid); the uid in decimal when the file does not name it; "" for an unknown uid.
std::string user_name(uint32_t uid, const std::string& passwd_path = PASSWD_PATH);
// A passwd-format file as last read, read again only when it is another file or has been
// written since (its inode, size, modification or change time differ), so that naming the
// users of a sample costs a stat.
struct PasswdFile {
    std::string path = PASSWD_PATH;
    struct stat seen {};
    bool read = false;
    std::optional<std::string> text{};  // none: it could not be read
};
// Fills in the user of each row, from the file as it is now.
void name_users(std::span<OriginRow> rows, PasswdFile& passwd);

// The service a cgroup path names: a container's short id (the first 12 hex digits, as
// docker ps and podman ps show it) when a container holds the path at any depth, else the
// deepest systemd service, else the deepest scope (a login session, init.scope); empty
// when it names none.
std::string service_of_cgroup(const std::string& path);
