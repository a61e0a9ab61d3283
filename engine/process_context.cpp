#include "engine/process_context.h"

#include <algorithm>
#include <string_view>

#include "engine/proc_files.h"

namespace {

// A passwd file larger than this is read only this far: a local file is a few KB.
constexpr std::size_t PASSWD_LIMIT = 1 << 20;
constexpr std::size_t SHORT_ID = 12;
constexpr std::size_t FULL_ID = 64;

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

bool all_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// A container's id in one cgroup component: "docker-<id>.scope" and the like under
// systemd, the bare id under the cgroupfs driver ("/docker/<id>", "/kubepods/.../<id>").
std::string_view container_id(std::string_view component) {
    if (ends_with(component, ".scope")) component.remove_suffix(6);
    const std::size_t dash = component.rfind('-');
    if (dash != std::string_view::npos) component.remove_prefix(dash + 1);
    if (component.size() != FULL_ID || !all_hex(component)) return {};
    return component.substr(0, SHORT_ID);
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
}

// The uid of a passwd line (name:password:uid:...), or nothing.
bool line_uid(std::string_view line, uint32_t& uid, std::string_view& name) {
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos || first == 0) return false;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    const std::size_t third = line.find(':', second + 1);
    const std::string_view digits =
        line.substr(second + 1, third == std::string_view::npos ? third : third - second - 1);
    if (digits.empty() || digits.size() > 10) return false;
    uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > UINT32_MAX) return false;
    uid = uint32_t(value);
    name = line.substr(0, first);
    return true;
}

// The names of the users in the order of uids, from a passwd file's text.
std::vector<std::string> names_of(const std::vector<uint32_t>& uids,
                                  const std::optional<std::string>& passwd) {
    std::vector<std::string> names(uids.size());
    for (std::size_t i = 0; i < uids.size(); ++i)
        if (uids[i] != UNKNOWN_UID) names[i] = std::to_string(uids[i]);
    if (!passwd) return names;
    std::vector<bool> found(uids.size(), false);
    std::string_view rest = *passwd;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        uint32_t uid = 0;
        std::string_view name;
        if (!line_uid(line, uid, name)) continue;
        // The first line of a uid names it, as getpwuid finds it.
        for (std::size_t i = 0; i < uids.size(); ++i) {
            if (uids[i] != uid || found[i] || uid == UNKNOWN_UID) continue;
            names[i] = std::string(name);
            found[i] = true;
        }
    }
    return names;
}

}  // namespace

std::string user_name(uint32_t uid, const std::string& passwd_path) {
    return names_of({uid}, read_small_file(passwd_path, PASSWD_LIMIT)).front();
}

void name_users(std::span<OriginRow> rows, PasswdFile& passwd) {
    if (rows.empty()) return;
    struct stat now {};
    const bool there = stat(passwd.path.c_str(), &now) == 0;
    if (!there || !passwd.read || !same_file(now, passwd.seen)) {
        passwd.text = read_small_file(passwd.path, PASSWD_LIMIT);
        // A file that cannot be seen is looked for again at the next sample.
        passwd.read = there;
        passwd.seen = now;
    }
    std::vector<uint32_t> uids;
    for (const OriginRow& row : rows) uids.push_back(row.maker.uid);
    std::vector<std::string> names = names_of(uids, passwd.text);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].user = std::move(names[i]);
}

std::string service_of_cgroup(const std::string& path) {
    std::string_view service;
    std::string_view scope;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // The outermost container: what runs inside it is its, whatever units it has.
        if (const std::string_view id = container_id(component); !id.empty())
            return std::string(id);
        if (ends_with(component, ".service")) service = component;
        if (ends_with(component, ".scope")) scope = component;
    }
    return std::string(service.empty() ? scope : service);
}
