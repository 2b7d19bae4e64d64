// The run-time library's memory figures: how much the machine has, and how much
// this process can still take. Read without taking heap blocks where it can be
// helped: they are asked when the heap may be nearly out.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "MISC/rtl.h"

#ifdef KORV_WINDOWS
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

int64_t RT_PHYSICAL_MEMORY() {
    static const int64_t bytes = [] {
#ifdef KORV_WINDOWS
        MEMORYSTATUSEX status;
        status.dwLength = sizeof status;
        if (!GlobalMemoryStatusEx(&status) || status.ullTotalPhys > (DWORDLONG)INT64_MAX) return INT64_MAX;
        return (int64_t)status.ullTotalPhys;
#else
        const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || page <= 0 || pages > INT64_MAX / page) return INT64_MAX;
        return (int64_t)pages * page;
#endif
    }();
    return bytes;
}

#ifdef KORV_WINDOWS

int64_t RT_MEMORY_ROOM() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return INT64_MAX;
    DWORDLONG room = status.ullAvailPhys < status.ullAvailVirtual ? status.ullAvailPhys : status.ullAvailVirtual;
    return room > (DWORDLONG)INT64_MAX ? INT64_MAX : (int64_t)room;
}

#else

// A whole small file into BUF, zero-terminated; false when it cannot be read.
static bool READ_SMALL(const char* path, char* buf, size_t cap) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t n = 0;
    for (;;) {
        const ssize_t got = read(fd, buf + n, cap - 1 - n);
        if (got <= 0) break;
        n += (size_t)got;
        if (n == cap - 1) break;
    }
    close(fd);
    buf[n] = 0;
    return n > 0;
}

// The number after KEY (at the start of a line), or -1.
static int64_t FIELD(const char* text, const char* key) {
    const size_t len = strlen(key);
    for (const char* p = text; p && *p; p = strchr(p, '\n'), p = p ? p + 1 : nullptr) {
        if (strncmp(p, key, len) == 0) return strtoll(p + len, nullptr, 10);
    }
    return -1;
}

static int64_t LOWER(int64_t a, int64_t b) { return a < b ? a : b; }

// Limits this large mean none: the kernels write "no limit" as a page-rounded 2^63.
static const int64_t NO_LIMIT = INT64_C(1) << 62;

// A cgroup file system as the process sees it: where it is mounted and which
// cgroup path its mount root is.
struct CGROUP_MOUNT {
    char point[256];
    char root[256];
    bool found;
};
static CGROUP_MOUNT MEMORY_V1, UNIFIED_V2;

// The mounts of the memory controller (version 1) and of the unified hierarchy.
static void FIND_CGROUP_MOUNTS() {
    static bool done = false;
    if (done) return;
    done = true;
    static char info[1 << 16];
    if (!READ_SMALL("/proc/self/mountinfo", info, sizeof info)) return;
    for (char* line = info; line && *line;) {
        char* end = strchr(line, '\n');
        if (end) *end = 0;
        // id parent dev root point options ... - type source superoptions
        char root[256], point[256], type[32], super[256];
        const char* dash = strstr(line, " - ");
        if (dash && sscanf(line, "%*s %*s %*s %255s %255s", root, point) == 2 &&
            sscanf(dash + 3, "%31s %*s %255s", type, super) == 2) {
            CGROUP_MOUNT* m = nullptr;
            if (strcmp(type, "cgroup2") == 0 && !UNIFIED_V2.found) m = &UNIFIED_V2;
            if (strcmp(type, "cgroup") == 0 && !MEMORY_V1.found) {
                char* rest = nullptr;
                for (char* opt = strtok_r(super, ",", &rest); opt; opt = strtok_r(nullptr, ",", &rest))
                    if (strcmp(opt, "memory") == 0) m = &MEMORY_V1;
            }
            if (m) {
                snprintf(m->point, sizeof m->point, "%s", point);
                snprintf(m->root, sizeof m->root, "%s", strcmp(root, "/") == 0 ? "" : root);
                m->found = true;
            }
        }
        line = end ? end + 1 : nullptr;
    }
}

// The room under one cgroup's limit, or INT64_MAX without one. Reclaimable file
// cache counts as room: the kernel drops it before it refuses the cgroup a page.
static int64_t CGROUP_LEVEL_ROOM(const char* dir, bool v2) {
    char path[640], text[8192];  // a cgroup folder of up to 600 and a file name
    snprintf(path, sizeof path, "%s/%s", dir, v2 ? "memory.max" : "memory.limit_in_bytes");
    if (!READ_SMALL(path, text, sizeof text) || (v2 && strncmp(text, "max", 3) == 0)) return INT64_MAX;
    const int64_t limit = strtoll(text, nullptr, 10);
    if (limit <= 0 || limit >= NO_LIMIT) return INT64_MAX;
    snprintf(path, sizeof path, "%s/%s", dir, v2 ? "memory.current" : "memory.usage_in_bytes");
    if (!READ_SMALL(path, text, sizeof text)) return INT64_MAX;
    const int64_t usage = strtoll(text, nullptr, 10);
    int64_t cache = 0;
    snprintf(path, sizeof path, "%s/memory.stat", dir);
    if (READ_SMALL(path, text, sizeof text)) cache = FIELD(text, v2 ? "inactive_file " : "total_inactive_file ");
    if (cache < 0) cache = 0;
    return limit - usage + cache;
}

// The folder of the process's cgroup in mount M: the process's path in that
// hierarchy (/proc/self/cgroup) below the mount's root.
static bool CGROUP_FOLDER(const CGROUP_MOUNT& m, const char* cgroup, char* dir, size_t cap) {
    const size_t rootlen = strlen(m.root);
    if (strncmp(cgroup, m.root, rootlen) != 0) return false;
    snprintf(dir, cap, "%s%s", m.point, cgroup + rootlen);
    size_t n = strlen(dir);
    while (n > strlen(m.point) && dir[n - 1] == '/') dir[--n] = 0;
    return true;
}

// The process's memory cgroup: the memory controller's own hierarchy (version 1)
// where it is mounted, else the unified one. Read at every call: a process may be moved.
static bool MEMORY_CGROUP(char* dir, size_t cap, const CGROUP_MOUNT*& mount) {
    FIND_CGROUP_MOUNTS();
    if (!MEMORY_V1.found && !UNIFIED_V2.found) return false;
    mount = MEMORY_V1.found ? &MEMORY_V1 : &UNIFIED_V2;
    char text[4096];
    if (!READ_SMALL("/proc/self/cgroup", text, sizeof text)) return false;
    for (char* line = text; line && *line;) {
        char* end = strchr(line, '\n');
        if (end) *end = 0;
        // id:controllers:path
        char* first = strchr(line, ':');
        char* second = first ? strchr(first + 1, ':') : nullptr;
        if (second) {
            *second = 0;
            char list[256];
            snprintf(list, sizeof list, ",%s,", first + 1);
            const bool ours = MEMORY_V1.found ? strstr(list, ",memory,") != nullptr : first[1] == 0;
            if (ours) return CGROUP_FOLDER(*mount, second + 1, dir, cap);
        }
        line = end ? end + 1 : nullptr;
    }
    return false;
}

bool RT_MEMORY_CGROUP(char* dir, size_t cap) {
    const CGROUP_MOUNT* mount = nullptr;
    return MEMORY_CGROUP(dir, cap, mount);
}

// The smallest room of the process's memory cgroup and every cgroup above it up to
// the mount's root: a parent's limit binds its children too.
static int64_t CGROUPS_ROOM() {
    char dir[600];
    const CGROUP_MOUNT* m = nullptr;
    if (!MEMORY_CGROUP(dir, sizeof dir, m)) return INT64_MAX;
    const bool v2 = m == &UNIFIED_V2;
    const size_t pointlen = strlen(m->point);
    int64_t room = INT64_MAX;
    for (;;) {
        room = LOWER(room, CGROUP_LEVEL_ROOM(dir, v2));
        char* slash = strrchr(dir, '/');
        if (strlen(dir) <= pointlen || !slash || (size_t)(slash - dir) < pointlen) break;
        *slash = 0;
    }
    return room;
}

int64_t RT_MEMORY_ROOM() {
    char text[8192];
    int64_t room = INT64_MAX;
    if (READ_SMALL("/proc/meminfo", text, sizeof text)) {
        const int64_t available = FIELD(text, "MemAvailable:");
        if (available >= 0) room = LOWER(room, available * 1024);
    }
    // What the process holds: its whole address space and its data (and stack) pages.
    int64_t size_pages = -1, data_pages = -1;
    if (READ_SMALL("/proc/self/statm", text, sizeof text)) {
        long long size = 0, resident = 0, shared = 0, code = 0, lib = 0, data = 0;
        if (sscanf(text, "%lld %lld %lld %lld %lld %lld", &size, &resident, &shared, &code, &lib, &data) == 6) {
            size_pages = size;
            data_pages = data;
        }
    }
    const int64_t page = sysconf(_SC_PAGESIZE);
    struct rlimit limit;
    if (size_pages >= 0 && getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < (rlim_t)NO_LIMIT)
        room = LOWER(room, (int64_t)limit.rlim_cur - size_pages * page);
    if (data_pages >= 0 && getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < (rlim_t)NO_LIMIT)
        room = LOWER(room, (int64_t)limit.rlim_cur - data_pages * page);
    room = LOWER(room, CGROUPS_ROOM());
    return room < 0 ? 0 : room;
}

#endif
