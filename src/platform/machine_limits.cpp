#include "platform/machine_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A "Vm...:  N kB" line of /proc/self/status in bytes, or -1.
int64_t status_bytes(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (!f) return -1;
    char line[256];
    int64_t bytes = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, n) != 0 || line[n] != ':') continue;
        long long kb = 0;
        if (std::sscanf(line + n + 1, "%lld", &kb) == 1) bytes = static_cast<int64_t>(kb) * 1024;
        break;
    }
    std::fclose(f);
    return bytes;
}

// The room left under a resource limit, or -1 without one.
int64_t room_under(int resource, const char* used_key) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    const int64_t used = std::max<int64_t>(0, status_bytes(used_key));
    return std::max<int64_t>(0, static_cast<int64_t>(limit.rlim_cur) - used);
}

}  // namespace

int64_t memory_available_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    int64_t available = pages > 0 && page > 0 ? static_cast<int64_t>(pages) * page : int64_t{4} << 30;
    const int64_t space = room_under(RLIMIT_AS, "VmSize");
    if (space >= 0) available = std::min(available, space);
    const int64_t data = room_under(RLIMIT_DATA, "VmData");
    if (data >= 0) available = std::min(available, data);
    return available;
}

int64_t thread_stack_bytes() {
    rlimit limit{};
    // glibc gives a new thread a stack of the stack limit's size (2 MiB without one).
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return int64_t{2} << 20;
    return std::max<int64_t>(static_cast<int64_t>(limit.rlim_cur), 16384);
}
