// The fork tracer of a build without clang, bpftool or libbpf: never there.
#include "engine/fork_trace.h"

ForkTraceOpen open_fork_trace(ForkTrace&, std::string&, ForkTraceLoad) {
    return ForkTraceOpen::absent;
}

void close_fork_trace(ForkTrace&) {}

bool read_fork_trace(ForkTrace&, OriginTally&, uint64_t&, std::string& error, bool) {
    error = "this pidpulse was built without the fork tracepoint";
    return false;
}
