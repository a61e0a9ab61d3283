#pragma once
// What tells one bash from another: the name of a process's user and the service its
// cgroup puts it in (a systemd unit or a container).
#include <cstdint>
#include <span>
#include <string>

#include "engine/origin_tally.h"

constexpr const char* PASSWD_PATH = "/etc/passwd";

// The user's name from a passwd-format file (no NSS: a directory service's users show as
// their uid); the uid in decimal when the file does not name it; "" for an unknown uid.
std::string user_name(uint32_t uid, const std::string& passwd_path = PASSWD_PATH);
// Fills in the user of each row, from one read of the file.
void name_users(std::span<OriginRow> rows, const std::string& passwd_path = PASSWD_PATH);

// The service a cgroup path names: a container's short id (the first 12 hex digits, as
// docker ps and podman ps show it) when a container holds the path at any depth, else the
// deepest systemd service, else the deepest scope (a login session, init.scope); empty
// when it names none.
std::string service_of_cgroup(const std::string& path);
