// Feeds arbitrary bytes to the parsers of what the kernel hands --who: a process-event
// datagram and a task's stat line. Neither may read past its input, and what they find
// must lie within it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/proc_connector.h"
#include "engine/proc_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly size bytes, so that the address sanitizer sees any read beyond.
    std::vector<unsigned char> bytes(data, data + size);
    ProcEvent event;
    if (parse_proc_event(bytes.data(), bytes.size(), event)) {
        if (event.command.size() > 16) std::abort();
        if (event.what != PROC_EVENT_KIND_COMM && !event.command.empty()) std::abort();
    }
    const std::string line(reinterpret_cast<const char*>(data), size);
    if (std::optional<TaskStat> stat = parse_task_stat(line)) {
        if (line.rfind(')') == std::string::npos) std::abort();
    }
    return 0;
}
