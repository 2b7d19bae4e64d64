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

// The system's commit limit: physical memory and the paging files together.
int64_t RT_MEMORY_CEILING() {
    static const int64_t bytes = [] {
        MEMORYSTATUSEX status;
        status.dwLength = sizeof status;
        if (!GlobalMemoryStatusEx(&status) || status.ullTotalPageFile > (DWORDLONG)INT64_MAX) return INT64_MAX;
        return (int64_t)(status.ullTotalPageFile > status.ullTotalPhys ? status.ullTotalPageFile : status.ullTotalPhys);
    }();
    return bytes;
}

// What the system can still commit (physical memory and paging files), within the
// address space left.
int64_t RT_MEMORY_ROOM() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return INT64_MAX;
    const DWORDLONG commit = status.ullAvailPageFile;
    const DWORDLONG room = commit < status.ullAvailVirtual ? commit : status.ullAvailVirtual;
    return room > (DWORDLONG)INT64_MAX ? INT64_MAX : (int64_t)room;
}

#else

// The figures are read from the files the kernel gives them in below ROOT (empty for
// the system itself; a test hands in a folder of its own).
static void JOINED(char* out, size_t cap, const char* root, const char* path) {
    snprintf(out, cap, "%s%s", root, path);
}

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

// A file of any length, line by line, through a fixed buffer: the mount table of a
// desktop can run to hundreds of kilobytes. A line longer than the buffer is passed
// over whole; no line this reader looks for comes near that.
struct LINE_READER {
    int fd;
    char buf[8192];
    size_t have, start;
};

static bool LINES_OPEN(LINE_READER& r, const char* path) {
    r.fd = open(path, O_RDONLY | O_CLOEXEC);
    r.have = r.start = 0;
    return r.fd >= 0;
}

static void LINES_CLOSE(LINE_READER& r) {
    if (r.fd >= 0) close(r.fd);
    r.fd = -1;
}

// The next line, without its line feed; nullptr at the end of the file.
static char* NEXT_LINE(LINE_READER& r) {
    bool skipping = false;
    for (;;) {
        char* begin = r.buf + r.start;
        char* end = (char*)memchr(begin, '\n', r.have - r.start);
        if (end) {
            *end = 0;
            r.start = (size_t)(end + 1 - r.buf);
            if (!skipping) return begin;
            skipping = false;
            continue;
        }
        // No whole line left: keep the rest at the front and read more behind it.
        const size_t rest = r.have - r.start;
        memmove(r.buf, begin, rest);
        r.have = rest;
        r.start = 0;
        if (r.have == sizeof r.buf - 1) {  // a line longer than the buffer
            skipping = true;
            r.have = 0;
        }
        const ssize_t got = r.fd >= 0 ? read(r.fd, r.buf + r.have, sizeof r.buf - 1 - r.have) : 0;
        if (got <= 0) {
            if (r.have == 0 || skipping) return nullptr;
            r.buf[r.have] = 0;  // a last line without a line feed
            r.start = r.have;
            return r.buf;
        }
        r.have += (size_t)got;
    }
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

// Sums of figures that may each be INT64_MAX (no limit) stay there.
static int64_t PLUS(int64_t a, int64_t b) {
    int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

// Limits this large mean none: the kernels write "no limit" as a page-rounded 2^63.
static const int64_t NO_LIMIT = INT64_C(1) << 62;

// A cgroup file system as the process sees it: where it is mounted and which
// cgroup path its mount root is.
struct CGROUP_MOUNT {
    char point[1024];
    char root[1024];
    bool found;
};
struct CGROUP_MOUNTS {
    CGROUP_MOUNT memory_v1, unified_v2;
};

// One line of the mount table: id parent dev root point options ... - type source
// superoptions. A mount of the memory controller (version 1) or of the unified
// hierarchy fills its record, the first of each kind.
static void MOUNT_LINE(const char* line, CGROUP_MOUNTS& mounts) {
    char root[1024], point[1024], type[32], super[1024];
    const char* dash = strstr(line, " - ");
    if (!dash || sscanf(line, "%*s %*s %*s %1023s %1023s", root, point) != 2 ||
        sscanf(dash + 3, "%31s %*s %1023s", type, super) != 2)
        return;
    CGROUP_MOUNT* m = nullptr;
    if (strcmp(type, "cgroup2") == 0 && !mounts.unified_v2.found) m = &mounts.unified_v2;
    if (strcmp(type, "cgroup") == 0 && !mounts.memory_v1.found) {
        char* rest = nullptr;
        for (char* opt = strtok_r(super, ",", &rest); opt; opt = strtok_r(nullptr, ",", &rest))
            if (strcmp(opt, "memory") == 0) m = &mounts.memory_v1;
    }
    if (!m) return;
    snprintf(m->point, sizeof m->point, "%s", point);
    snprintf(m->root, sizeof m->root, "%s", strcmp(root, "/") == 0 ? "" : root);
    m->found = true;
}

// Whether ROOT + DIR holds the file NAME.
static bool HAS_FILE(const char* root, const char* dir, const char* name) {
    char path[2200];
    snprintf(path, sizeof path, "%s%s/%s", root, dir, name);
    return access(path, F_OK) == 0;
}

// The mounts of the memory controller (version 1) and of the unified hierarchy, from
// the whole mount table; without one, the standard mount points where they hold the
// hierarchies' own files. Kept for the root they were read for: mounts do not move.
static const CGROUP_MOUNTS& FIND_CGROUP_MOUNTS(const char* root) {
    static CGROUP_MOUNTS mounts;
    static char read_for[1024];
    static bool done = false;
    if (done && strcmp(read_for, root) == 0) return mounts;
    done = true;
    snprintf(read_for, sizeof read_for, "%s", root);
    memset(&mounts, 0, sizeof mounts);
    char path[1200];
    JOINED(path, sizeof path, root, "/proc/self/mountinfo");
    LINE_READER lines;
    if (LINES_OPEN(lines, path)) {
        for (char* line; (line = NEXT_LINE(lines));) MOUNT_LINE(line, mounts);
        LINES_CLOSE(lines);
        return mounts;
    }
    struct {
        CGROUP_MOUNT& m;
        const char* point;
        const char* own_file;
    } standard[] = {{mounts.memory_v1, "/sys/fs/cgroup/memory", "memory.usage_in_bytes"},
                    {mounts.unified_v2, "/sys/fs/cgroup", "cgroup.controllers"}};
    for (auto& s : standard)
        if (HAS_FILE(root, s.point, s.own_file)) {
            snprintf(s.m.point, sizeof s.m.point, "%s", s.point);
            s.m.found = true;
        }
    return mounts;
}

// One figure of a cgroup's file NAME in DIR: the number it holds, INT64_MAX for
// "max" or a limit that means none, -1 when the file is missing or holds no number.
static int64_t CGROUP_FIGURE(const char* dir, const char* name) {
    char path[2200], text[64];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    if (!READ_SMALL(path, text, sizeof text)) return -1;
    if (strncmp(text, "max", 3) == 0) return INT64_MAX;
    char* end = nullptr;
    const long long v = strtoll(text, &end, 10);
    if (end == text || v < 0) return -1;
    return v >= NO_LIMIT ? INT64_MAX : v;
}

// The room under one cgroup's limit, or INT64_MAX without one. The kernel reclaims
// the cgroup's file cache, active or not, clean or dirty, before it refuses the cgroup
// a page, and swaps where the cgroup may swap: both count as room. SWAP_FREE is the
// machine's free swap.
static int64_t CGROUP_LEVEL_ROOM(const char* dir, bool v2, int64_t swap_free) {
    const int64_t limit = CGROUP_FIGURE(dir, v2 ? "memory.max" : "memory.limit_in_bytes");
    if (limit <= 0 || limit == INT64_MAX) return INT64_MAX;
    const int64_t usage = CGROUP_FIGURE(dir, v2 ? "memory.current" : "memory.usage_in_bytes");
    if (usage < 0) return INT64_MAX;
    char path[2200], text[8192];
    int64_t cache = 0;
    snprintf(path, sizeof path, "%s/memory.stat", dir);
    if (READ_SMALL(path, text, sizeof text)) {
        const int64_t active = FIELD(text, v2 ? "active_file " : "total_active_file ");
        const int64_t inactive = FIELD(text, v2 ? "inactive_file " : "total_inactive_file ");
        cache = (active > 0 ? active : 0) + (inactive > 0 ? inactive : 0);
    }
    int64_t swap = swap_free;
    int64_t both_room = INT64_MAX;  // version 1: memory and swap together
    if (v2) {
        const int64_t swap_max = CGROUP_FIGURE(dir, "memory.swap.max");
        const int64_t swap_used = CGROUP_FIGURE(dir, "memory.swap.current");
        if (swap_max >= 0 && swap_max != INT64_MAX) swap = LOWER(swap, swap_max - (swap_used > 0 ? swap_used : 0));
    } else {
        if (CGROUP_FIGURE(dir, "memory.swappiness") == 0) swap = 0;
        const int64_t both_limit = CGROUP_FIGURE(dir, "memory.memsw.limit_in_bytes");
        const int64_t both_usage = CGROUP_FIGURE(dir, "memory.memsw.usage_in_bytes");
        if (both_limit > 0 && both_limit != INT64_MAX && both_usage >= 0)
            both_room = both_limit - both_usage + cache;
    }
    if (swap < 0) swap = 0;
    return LOWER(PLUS(PLUS(limit - usage, cache), swap), both_room);
}

// The folder of the process's cgroup in mount M: the process's path in that
// hierarchy (/proc/self/cgroup) below the mount's root, below ROOT.
static bool CGROUP_FOLDER(const char* root, const CGROUP_MOUNT& m, const char* cgroup, char* dir, size_t cap) {
    const size_t rootlen = strlen(m.root);
    if (strncmp(cgroup, m.root, rootlen) != 0) return false;
    const int n = snprintf(dir, cap, "%s%s%s", root, m.point, cgroup + rootlen);
    if (n < 0 || (size_t)n >= cap) return false;
    size_t len = (size_t)n;
    const size_t base = strlen(root) + strlen(m.point);
    while (len > base && dir[len - 1] == '/') dir[--len] = 0;
    return true;
}

// The process's memory cgroup below ROOT: the memory controller's own hierarchy
// (version 1) where it is mounted, else the unified one. Read at every call: a
// process may be moved. BASE_LEN is the length of the mount's folder in DIR.
static bool MEMORY_CGROUP(const char* root, char* dir, size_t cap, bool& v2, size_t& base_len) {
    const CGROUP_MOUNTS& mounts = FIND_CGROUP_MOUNTS(root);
    if (!mounts.memory_v1.found && !mounts.unified_v2.found) return false;
    const bool v1 = mounts.memory_v1.found;
    const CGROUP_MOUNT& mount = v1 ? mounts.memory_v1 : mounts.unified_v2;
    v2 = !v1;
    base_len = strlen(root) + strlen(mount.point);
    char path[1200];
    JOINED(path, sizeof path, root, "/proc/self/cgroup");
    LINE_READER lines;
    if (!LINES_OPEN(lines, path)) return false;
    bool found = false;
    for (char* line; !found && (line = NEXT_LINE(lines));) {
        // id:controllers:path
        char* first = strchr(line, ':');
        char* second = first ? strchr(first + 1, ':') : nullptr;
        if (!second) continue;
        *second = 0;
        char list[1024];
        snprintf(list, sizeof list, ",%s,", first + 1);
        const bool ours = v1 ? strstr(list, ",memory,") != nullptr : first[1] == 0;
        if (ours) found = CGROUP_FOLDER(root, mount, second + 1, dir, cap);
    }
    LINES_CLOSE(lines);
    return found;
}

bool RT_MEMORY_CGROUP(char* dir, size_t cap) {
    bool v2 = false;
    size_t base_len = 0;
    return MEMORY_CGROUP("", dir, cap, v2, base_len);
}

// The smallest room of the process's memory cgroup and every cgroup above it up to
// the mount's root: a parent's limit binds its children too.
static int64_t CGROUPS_ROOM(const char* root, int64_t swap_free) {
    char dir[2100];
    bool v2 = false;
    size_t base_len = 0;
    if (!MEMORY_CGROUP(root, dir, sizeof dir, v2, base_len)) return INT64_MAX;
    int64_t room = INT64_MAX;
    for (;;) {
        room = LOWER(room, CGROUP_LEVEL_ROOM(dir, v2, swap_free));
        char* slash = strrchr(dir, '/');
        if (strlen(dir) <= base_len || !slash || (size_t)(slash - dir) < base_len) break;
        *slash = 0;
    }
    return room;
}

// Physical memory and swap together, asked once.
int64_t RT_MEMORY_CEILING() {
    static const int64_t bytes = [] {
        char text[8192];
        const int64_t swap = READ_SMALL("/proc/meminfo", text, sizeof text) ? FIELD(text, "SwapTotal:") : -1;
        return PLUS(RT_PHYSICAL_MEMORY(), swap > 0 ? swap * 1024 : 0);
    }();
    return bytes;
}

int64_t RT_MEMORY_ROOM_BELOW(const char* root) {
    char path[1200], text[8192];
    int64_t room = INT64_MAX, swap_free = 0;
    JOINED(path, sizeof path, root, "/proc/meminfo");
    if (READ_SMALL(path, text, sizeof text)) {
        const int64_t available = FIELD(text, "MemAvailable:");
        const int64_t swap = FIELD(text, "SwapFree:");
        if (swap > 0) swap_free = swap * 1024;
        if (available >= 0) room = PLUS(available * 1024, swap_free);
    }
    room = LOWER(room, CGROUPS_ROOM(root, swap_free));
    return room < 0 ? 0 : room;
}

int64_t RT_MEMORY_ROOM() {
    char text[256];
    int64_t room = RT_MEMORY_ROOM_BELOW("");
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
    return room < 0 ? 0 : room;
}

#endif
