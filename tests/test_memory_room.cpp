// The room the block test works with, read from the kernel's files: each row lays out
// the files of one system in a folder of its own (the machine's figures, the mount
// table, the process's cgroup and the cgroup folders) and names the room that system
// gives. These are the systems this machine cannot make for real: cgroup version 2,
// swap, a mount table of hundreds of kilobytes, none at all, a limit on a parent only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "MISC/rtl.h"

namespace {

// Builds small fake copies of the kernel's memory files and checks the room computed from them.
// The text helpers turn byte counts into the wording of meminfo, the mount table and the cgroup
// files, and the rows of the test combine those texts with the figure expected. For each row the
// test writes the files below a fresh folder, hands that folder to RT_MEMORY_ROOM_BELOW as the
// root, and compares the results in whole megabytes. The rows share one temporary parent folder
// but no files, so a file that one row leaves out is really absent for it.
const int64_t MB = 1 << 20, GB = 1ll << 30;
// What a version 1 cgroup without a limit holds: 2^63 rounded down to a page.
const char NO_LIMIT_V1[] = "9223372036854771712\n";

// Figures end in a newline because the kernel's one-value files do, so a reader has to cope with
// it: N(0) gives "0\n".
std::string N(int64_t bytes) { return std::to_string(bytes) + "\n"; }

// Takes bytes but prints kilobytes, as meminfo does: 1 GB comes out as 1048576 kB. The division
// drops a remainder below 1024, which costs nothing here because the rows pass whole gigabytes.
std::string MEMINFO(int64_t available, int64_t swap_free) {
    // MemTotal and MemFree are fixed and far from the available figure, and SwapTotal is kept 1024
    // kB above SwapFree. A reader that picks the wrong line therefore misses by at least a
    // megabyte and shows up in the comparison: with no free swap, counting SwapTotal would turn
    // 1024 MB of room into 1025.
    return "MemTotal:       32000000 kB\nMemFree:          100000 kB\nMemAvailable:   " +
           std::to_string(available / 1024) + " kB\nSwapTotal:      " + std::to_string(swap_free / 1024 + 1024) +
           " kB\nSwapFree:       " + std::to_string(swap_free / 1024) + " kB\n";
}

// A mixed system: the memory controller has its own version 1 mount, while a cgroup2 mount is
// present as well without being the one that holds the memory files. Finding a cgroup2 line is
// thus not enough to choose the version 2 file names.
const std::string V1_MOUNT =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// Here the single cgroup2 mount sits directly at /sys/fs/cgroup, so a process's cgroup path is
// appended to that folder without a controller name in between.
const std::string V2_MOUNT = "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime - cgroup2 cgroup2 rw\n";
// Must agree with the mount points in the two tables above, since the rows place their files under
// these names. The rows without a mount table use them too, as the places to be found unaided.
const std::string V1_ROOT = "/sys/fs/cgroup/memory", V2_ROOT = "/sys/fs/cgroup";

// The dirty figure equals the inactive one, so a reader that held dirty pages back from the cache
// would come out too low. With 400 MB active and 10 MB inactive the row expects all 410 MB to
// count.
std::string V1_STAT(int64_t active, int64_t inactive) {
    // The cgroup's own figures first, then those of its subtree, which count.
    return "cache 0\nactive_file 0\ninactive_file 0\ntotal_cache " + std::to_string(active + inactive) +
           "\ntotal_dirty " + std::to_string(inactive) + "\ntotal_active_file " + std::to_string(active) +
           "\ntotal_inactive_file " + std::to_string(inactive) + "\n";
}
// The version 2 names carry no "total_" prefix, because these figures already cover the subtree.
std::string V2_STAT(int64_t active, int64_t inactive) {
    // The "file" line is the sum of the active and inactive lines, so adding all three would count
    // the cache twice: 1536 MB and 112 MB stand for 1648 MB, not 3296.
    return "anon 1000\nfile " + std::to_string(active + inactive) + "\nfile_dirty " + std::to_string(inactive) +
           "\nactive_file " + std::to_string(active) + "\ninactive_file " + std::to_string(inactive) + "\n";
}

// A mount table that runs far past 64 KB before its cgroup lines: a desktop's loop
// devices, and one line longer than any buffer a reader would give a line.
std::string LONG_MOUNT_TABLE(const std::string& cgroup_lines) {
    std::string table;
    // Each line takes at least 86 bytes, so 3000 of them exceed 250 KB before the first cgroup
    // line is reached.
    for (int i = 0; i < 3000; i++) {
        char line[200];
        // The longest line this makes, at i = 2999, is about 100 characters, so nothing is cut off
        // at the 200 of the buffer and each line keeps its newline.
        snprintf(line, sizeof line, "%d 29 7:%d / /snap/package-%d/%d ro,nodev,relatime shared:%d - squashfs /dev/loop%d ro\n",
                 100 + i, i, i, 1000 + i, i, i);
        table += line;
    }
    table += "9000 29 0:99 / /mnt/" + std::string(20000, 'x') + " rw - ext4 /dev/sdb1 rw\n";
    // The cgroup lines go last on purpose: a reader that stops early, or loses its place in the
    // 20000-character line, never sees them.
    return table + cgroup_lines;
}

// One system to imitate. A path missing from the map is a file that system does not have, which is
// itself part of several cases.
struct Row {
    const char* what;
    std::map<std::string, std::string> files;  // path below the row's folder: contents
    // The expected room in bytes, written in the rows as a sum of its parts where there are
    // several, such as free memory below the limit plus file cache.
    int64_t room;
};

// Returns void because ASSERT_NE needs that. A failed assertion leaves only this function, so the
// test still goes on to its comparison and to the removal of the folder.
void WRITE(const std::string& path, const std::string& text) {
    // Starts the search after the leading slash and makes each parent in turn, outermost first,
    // since mkdir creates one level only. The last part of the path has no slash behind it and is
    // left for fopen. Results are ignored because most parents exist already.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

}  // namespace

TEST(MemoryRoom, EverythingTheSystemWouldGiveIsRoom) {
    // The room is the smallest found among the machine and the cgroups on the path, not just the
    // process's own. In the parent row, outer leaves 1024 - 900 + 50 = 174 MB and inner 2048 - 800
    // + 50 = 1298 MB, so 174 is expected. Swap is bounded likewise: version 1 limits memory and
    // swap together, giving 768 - 600 = 168 MB, while version 2 limits swap alone, giving 1024 -
    // 256 = 768 MB.
    const Row rows[] = {
        {"the machine: available memory only",
         {{"/proc/meminfo", MEMINFO(1 * GB, 0)}},
         1 * GB},
        {"the machine: free swap beside the available memory",
         {{"/proc/meminfo", MEMINFO(1 * GB, 16 * GB)}},
         17 * GB},
        {"version 1: active and inactive file cache",
         {{"/proc/meminfo", MEMINFO(20 * GB, 0)},
          {"/proc/self/mountinfo", V1_MOUNT},
          {"/proc/self/cgroup", "5:cpu:/\n4:memory:/box\n0::/\n"},
          {V1_ROOT + "/memory.limit_in_bytes", NO_LIMIT_V1},
          {V1_ROOT + "/memory.usage_in_bytes", N(6 * GB)},
          {V1_ROOT + "/box/memory.limit_in_bytes", N(512 * MB)},
          {V1_ROOT + "/box/memory.usage_in_bytes", N(500 * MB)},
          {V1_ROOT + "/box/memory.stat", V1_STAT(400 * MB, 10 * MB)}},
         12 * MB + 410 * MB},
        {"version 1: the tighter of a cgroup and its parent",
         {{"/proc/meminfo", MEMINFO(20 * GB, 0)},
          {"/proc/self/mountinfo", V1_MOUNT},
          {"/proc/self/cgroup", "4:memory:/outer/inner\n"},
          {V1_ROOT + "/outer/memory.limit_in_bytes", N(1 * GB)},
          {V1_ROOT + "/outer/memory.usage_in_bytes", N(900 * MB)},
          {V1_ROOT + "/outer/memory.stat", V1_STAT(50 * MB, 0)},
          {V1_ROOT + "/outer/inner/memory.limit_in_bytes", N(2 * GB)},
          {V1_ROOT + "/outer/inner/memory.usage_in_bytes", N(800 * MB)},
          {V1_ROOT + "/outer/inner/memory.stat", V1_STAT(50 * MB, 0)}},
         174 * MB},
        {"version 1: swap as far as memory and swap together may go",
         {{"/proc/meminfo", MEMINFO(20 * GB, 4 * GB)},
          {"/proc/self/mountinfo", V1_MOUNT},
          {"/proc/self/cgroup", "4:memory:/box\n"},
          {V1_ROOT + "/box/memory.limit_in_bytes", N(512 * MB)},
          {V1_ROOT + "/box/memory.usage_in_bytes", N(512 * MB)},
          {V1_ROOT + "/box/memory.memsw.limit_in_bytes", N(768 * MB)},
          {V1_ROOT + "/box/memory.memsw.usage_in_bytes", N(600 * MB)},
          {V1_ROOT + "/box/memory.stat", V1_STAT(0, 0)}},
         168 * MB},
        {"version 1: swap without a swap limit",
         {{"/proc/meminfo", MEMINFO(20 * GB, 4 * GB)},
          {"/proc/self/mountinfo", V1_MOUNT},
          {"/proc/self/cgroup", "4:memory:/box\n"},
          {V1_ROOT + "/box/memory.limit_in_bytes", N(512 * MB)},
          {V1_ROOT + "/box/memory.usage_in_bytes", N(412 * MB)},
          {V1_ROOT + "/box/memory.memsw.limit_in_bytes", NO_LIMIT_V1},
          {V1_ROOT + "/box/memory.memsw.usage_in_bytes", N(412 * MB)},
          {V1_ROOT + "/box/memory.stat", V1_STAT(0, 0)}},
         100 * MB + 4 * GB},
        {"version 1: a cgroup that may not swap",
         {{"/proc/meminfo", MEMINFO(20 * GB, 4 * GB)},
          {"/proc/self/mountinfo", V1_MOUNT},
          {"/proc/self/cgroup", "4:memory:/box\n"},
          {V1_ROOT + "/box/memory.limit_in_bytes", N(512 * MB)},
          {V1_ROOT + "/box/memory.usage_in_bytes", N(412 * MB)},
          {V1_ROOT + "/box/memory.swappiness", "0\n"},
          {V1_ROOT + "/box/memory.stat", V1_STAT(0, 0)}},
         100 * MB},
        {"version 2: mostly active file cache",
         {{"/proc/meminfo", MEMINFO(20 * GB, 0)},
          {"/proc/self/mountinfo", V2_MOUNT},
          {"/proc/self/cgroup", "0::/app.slice/show.service\n"},
          {V2_ROOT + "/app.slice/show.service/memory.max", N(2 * GB)},
          {V2_ROOT + "/app.slice/show.service/memory.current", N(1900 * MB)},
          {V2_ROOT + "/app.slice/show.service/memory.stat", V2_STAT(1536 * MB, 112 * MB)}},
         148 * MB + 1648 * MB},
        {"version 2: the limit on the parent slice only",
         {{"/proc/meminfo", MEMINFO(20 * GB, 0)},
          {"/proc/self/mountinfo", V2_MOUNT},
          {"/proc/self/cgroup", "0::/user.slice/show.scope\n"},
          {V2_ROOT + "/user.slice/memory.max", N(2 * GB)},
          {V2_ROOT + "/user.slice/memory.current", N(1900 * MB)},
          {V2_ROOT + "/user.slice/memory.stat", V2_STAT(1536 * MB, 112 * MB)},
          {V2_ROOT + "/user.slice/show.scope/memory.max", "max\n"},
          {V2_ROOT + "/user.slice/show.scope/memory.current", N(1800 * MB)},
          {V2_ROOT + "/user.slice/show.scope/memory.stat", V2_STAT(1500 * MB, 100 * MB)}},
         148 * MB + 1648 * MB},
        {"version 2: swap up to the cgroup's swap limit",
         {{"/proc/meminfo", MEMINFO(20 * GB, 4 * GB)},
          {"/proc/self/mountinfo", V2_MOUNT},
          {"/proc/self/cgroup", "0::/box\n"},
          {V2_ROOT + "/box/memory.max", N(1 * GB)},
          {V2_ROOT + "/box/memory.current", N(1 * GB)},
          {V2_ROOT + "/box/memory.swap.max", N(1 * GB)},
          {V2_ROOT + "/box/memory.swap.current", N(256 * MB)},
          {V2_ROOT + "/box/memory.stat", V2_STAT(0, 0)}},
         768 * MB},
        {"version 2: swap up to the machine's free swap",
         {{"/proc/meminfo", MEMINFO(20 * GB, 1 * GB)},
          {"/proc/self/mountinfo", V2_MOUNT},
          {"/proc/self/cgroup", "0::/box\n"},
          {V2_ROOT + "/box/memory.max", N(1 * GB)},
          {V2_ROOT + "/box/memory.current", N(1 * GB)},
          {V2_ROOT + "/box/memory.swap.max", "max\n"},
          {V2_ROOT + "/box/memory.swap.current", N(0)},
          {V2_ROOT + "/box/memory.stat", V2_STAT(0, 0)}},
         1 * GB},
        {"version 2: a cgroup that may not swap",
         {{"/proc/meminfo", MEMINFO(20 * GB, 4 * GB)},
          {"/proc/self/mountinfo", V2_MOUNT},
          {"/proc/self/cgroup", "0::/box\n"},
          {V2_ROOT + "/box/memory.max", N(1 * GB)},
          {V2_ROOT + "/box/memory.current", N(900 * MB)},
          {V2_ROOT + "/box/memory.swap.max", N(0)},
          {V2_ROOT + "/box/memory.stat", V2_STAT(0, 0)}},
         124 * MB},
        {"a mount table far past 64 KB",
         {{"/proc/meminfo", MEMINFO(20 * GB, 0)},
          {"/proc/self/mountinfo", LONG_MOUNT_TABLE(V1_MOUNT)},
          {"/proc/self/cgroup", "4:memory:/box\n"},
          {V1_ROOT + "/box/memory.limit_in_bytes", N(256 * MB)},
          {V1_ROOT + "/box/memory.usage_in_bytes", N(56 * MB)},
          {V1_ROOT + "/box/memory.stat", V1_STAT(0, 0)}},
         200 * MB},
        {"no mount table: the memory controller's standard mount point",
         {{"/proc/meminfo", MEMINFO(20 * GB, 0)},
          {"/proc/self/cgroup", "4:memory:/box\n"},
          {V1_ROOT + "/memory.usage_in_bytes", N(6 * GB)},
          {V1_ROOT + "/box/memory.limit_in_bytes", N(256 * MB)},
          {V1_ROOT + "/box/memory.usage_in_bytes", N(56 * MB)},
          {V1_ROOT + "/box/memory.stat", V1_STAT(0, 0)}},
         200 * MB},
        {"no mount table: the unified hierarchy's standard mount point",
         {{"/proc/meminfo", MEMINFO(20 * GB, 0)},
          {"/proc/self/cgroup", "0::/box\n"},
          {V2_ROOT + "/cgroup.controllers", "cpu memory pids\n"},
          {V2_ROOT + "/box/memory.max", N(256 * MB)},
          {V2_ROOT + "/box/memory.current", N(56 * MB)},
          {V2_ROOT + "/box/memory.stat", V2_STAT(0, 0)}},
         200 * MB},
        {"no cgroup limit anywhere",
         {{"/proc/meminfo", MEMINFO(3 * GB, 0)},
          {"/proc/self/mountinfo", V1_MOUNT},
          {"/proc/self/cgroup", "4:memory:/box\n"},
          {V1_ROOT + "/memory.limit_in_bytes", NO_LIMIT_V1},
          {V1_ROOT + "/memory.usage_in_bytes", N(6 * GB)},
          {V1_ROOT + "/box/memory.limit_in_bytes", NO_LIMIT_V1},
          {V1_ROOT + "/box/memory.usage_in_bytes", N(5 * GB)}},
         3 * GB},
    };
    // A writable array, not a pointer to a literal, because mkdtemp replaces the six X characters
    // in place; afterwards it holds the real folder name.
    char folder[] = "/tmp/korv-memory-room-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The root has no trailing slash, as the paths in the rows begin with one.
        const std::string root = std::string(folder) + "/row" + std::to_string(n++);
        for (const auto& [path, text] : row.files) WRITE(root + path, text);
        // Both sides are rounded down to whole megabytes, so a result up to one megabyte above the
        // expected figure passes, but one byte below it fails. EXPECT rather than ASSERT lets the
        // remaining rows run and the clean-up below be reached.
        EXPECT_EQ(RT_MEMORY_ROOM_BELOW(root.c_str()) / MB, row.room / MB);
    }
    // Runs once after all rows, as they share this parent folder.
    std::filesystem::remove_all(folder);
}
