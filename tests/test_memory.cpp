// Memory the process can really have: the block test against the system's available
// memory, the process's limits and its memory cgroup, and hostile scene files that
// announce more than that, which end with the out-of-memory report and nothing worse.
// Every huge load runs in a child process under a limit that the child sets first.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>

#include "MISC/memhelp.h"
#include "test_scene_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define KORV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORV_ASAN 1
#endif
#endif

static const int64_t MB = 1 << 20;

// Field FIELD (0 = size, 5 = data) of /proc/self/statm, in bytes.
static int64_t STATM_BYTES(int field) {
    std::ifstream in("/proc/self/statm");
    int64_t v = 0;
    for (int i = 0; i <= field; i++) in >> v;
    return v * sysconf(_SC_PAGESIZE);
}

static void LIMIT(int resource, int64_t bytes) {
    struct rlimit r = {(rlim_t)bytes, (rlim_t)bytes};
    if (setrlimit(resource, &r) != 0) {
        perror("setrlimit");
        _exit(90);
    }
}

// ---------------------------------------------------------------------------
// A memory cgroup of the process's own, made for one test (this machine's tests
// run as root). Version 1 (the memory controller's own hierarchy) or version 2.

struct TEST_CGROUP {
    std::string dir;  // empty when it could not be made
    std::string why;  // what failed
};

static bool WRITE_TEXT(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    return ok;
}

// The folder of the process's memory cgroup, as the block test finds it.
static std::string OWN_CGROUP() {
    char dir[600];
    return RT_MEMORY_CGROUP(dir, sizeof dir) ? dir : "";
}

// A child of the process's memory cgroup with a limit of LIMIT bytes.
static TEST_CGROUP MAKE_CGROUP(int64_t limit) {
    TEST_CGROUP cg;
    const std::string parent = OWN_CGROUP();
    if (parent.empty()) {
        cg.why = "no memory cgroup file system is mounted";
        return cg;
    }
    const std::string dir = parent + "/korv-memory-test-" + std::to_string(getpid());
    if (mkdir(dir.c_str(), 0755) != 0) {
        cg.why = "mkdir " + dir + ": " + strerror(errno);
        return cg;
    }
    const bool v2 = access((dir + "/memory.max").c_str(), F_OK) == 0;
    if (!WRITE_TEXT(dir + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), std::to_string(limit))) {
        cg.why = "cannot set the limit of " + dir;
        rmdir(dir.c_str());
        return cg;
    }
    cg.dir = dir;
    return cg;
}

// In the child: joins the cgroup, or ends at once, before anything large is asked.
static void JOIN_CGROUP(const TEST_CGROUP& cg) {
    if (!WRITE_TEXT(cg.dir + "/cgroup.procs", std::to_string(getpid()))) _exit(91);
    if (OWN_CGROUP() != cg.dir) _exit(92);
}

struct CGROUP_GUARD {
    const TEST_CGROUP& cg;
    ~CGROUP_GUARD() {
        if (!cg.dir.empty()) rmdir(cg.dir.c_str());
    }
};

// ---------------------------------------------------------------------------

// A block between the room the process has and the machine's physical memory is
// refused; one well inside the room is not. Asking allocates nothing.
TEST(MemAvailable, RefusesABlockBetweenTheRoomAndThePhysicalMemory) {
    const int64_t physical = RT_PHYSICAL_MEMORY();
    ASSERT_LT(physical, INT64_MAX);
    struct Case {
        const char* what;
        int64_t room;  // what the case leaves the process; 0: the system's available memory
    } cases[] = {{"available memory", 0}, {"address-space limit", 256 * MB}, {"data limit", 256 * MB},
                 {"memory cgroup", 256 * MB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TEST_CGROUP cg;
        if (strcmp(c.what, "memory cgroup") == 0) {
            cg = MAKE_CGROUP(c.room);
            ASSERT_FALSE(cg.dir.empty()) << cg.why;
        }
        CGROUP_GUARD guard{cg};
        // The child ends with 0 when every answer is right, otherwise with the number
        // of the first wrong one.
        auto ask = [&] {
            if (strcmp(c.what, "address-space limit") == 0) LIMIT(RLIMIT_AS, STATM_BYTES(0) + c.room);
            if (strcmp(c.what, "data limit") == 0) LIMIT(RLIMIT_DATA, STATM_BYTES(5) + c.room);
            if (!cg.dir.empty()) JOIN_CGROUP(cg);
            const int64_t room = RT_MEMORY_ROOM();
            if (room >= physical || room <= 0) _exit(1);
            if (c.room && room > c.room) _exit(2);
            if (MEM_AVAILABLE(room + (physical - room) / 2)) _exit(3);
            if (MEM_AVAILABLE(physical + 1)) _exit(4);
            if (!MEM_AVAILABLE(room / 8)) _exit(5);
            _exit(0);
        };
        EXPECT_EXIT(ask(), testing::ExitedWithCode(0), "");
    }
}

// Blocks taken one after another while the test says yes: the room a reading gave is
// spent as they go, so no block is refused by the heap itself (which would end the run
// with the report), and the run stops close to the limit.
TEST(MemAvailable, ARunOfBlocksStaysInsideTheRoom) {
    auto run = [] {
        LIMIT(RLIMIT_AS, STATM_BYTES(0) + 512 * MB);
        int64_t taken = 0;
        // Blocks below the size that is always tested against a fresh reading; the
        // heap maps them and no page of them is touched.
        while (MEM_AVAILABLE(8 * MB)) {
            MEM_GET(8 * MB, S("run"));
            taken += 8 * MB;
        }
        fprintf(stderr, "took %lld MB\n", (long long)(taken / MB));
        _exit(taken >= 384 * MB ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "took");
}

// ---------------------------------------------------------------------------
// File cache inside a cgroup: the kernel reclaims it, active or inactive, clean or
// dirty, before it refuses the cgroup a page, so it is room.

// Figures of the cgroup's memory.stat: version 1's of the whole subtree (total_*),
// else version 2's, summed over the names given.
static int64_t CGROUP_STAT(const TEST_CGROUP& cg, std::initializer_list<const char*> names) {
    std::ifstream in(cg.dir + "/memory.stat");
    std::string key;
    int64_t value, v1 = 0, v2 = 0;
    bool has_v1 = false;
    while (in >> key >> value) {
        const bool total = key.rfind("total_", 0) == 0;
        const std::string name = total ? key.substr(6) : key;
        for (const char* wanted : names)
            if (name == wanted) (total ? v1 : v2) += value;
        has_v1 |= total;
    }
    return has_v1 ? v1 : v2;
}

enum CACHE_KIND { ACTIVE_CACHE, DIRTY_CACHE };

// In the child, inside its cgroup: a file of BYTES written there, so that its pages
// are the cgroup's, and read twice, so that they are active; for DIRTY_CACHE never
// written out. Ends the child at once when the cache is not what was asked.
static void FILL_CACHE(const TEST_CGROUP& cg, const std::string& path, int64_t bytes, CACHE_KIND kind) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(93);
    unlink(path.c_str());  // gone with the child, whatever ends it
    static char chunk[1 << 20];
    memset(chunk, 0x5A, sizeof chunk);
    for (int64_t done = 0; done < bytes; done += sizeof chunk)
        if (write(fd, chunk, sizeof chunk) != (ssize_t)sizeof chunk) _exit(94);
    if (kind == ACTIVE_CACHE && fsync(fd) != 0) _exit(95);
    for (int pass = 0; pass < 2; pass++)
        for (int64_t at = 0; at < bytes; at += sizeof chunk)
            if (pread(fd, chunk, sizeof chunk, at) != (ssize_t)sizeof chunk) _exit(96);
    const int64_t active = CGROUP_STAT(cg, {"active_file"}), dirty = CGROUP_STAT(cg, {"dirty", "file_dirty"});
    fprintf(stderr, "active file cache %lld MB, dirty %lld MB, room %lld MB\n", (long long)(active / MB),
            (long long)(dirty / MB), (long long)(RT_MEMORY_ROOM() / MB));
    if (active < bytes * 3 / 4) _exit(97);
    if (kind == DIRTY_CACHE && dirty < bytes * 3 / 4) _exit(98);
}

static std::string CACHE_PATH() { return std::string(KORV_BUILD_DIR) + "/memory-test-cache-" + std::to_string(getpid()); }

// A block between the room that counted only the inactive cache and the true room is
// given and written in full: no report, and no kill by the kernel at the limit.
TEST(CgroupCache, ABlockInsideTheCgroupsReclaimableCacheIsGiven) {
    const int64_t limit = 512 * MB, cached = 400 * MB, block = 300 * MB;
    for (CACHE_KIND kind : {ACTIVE_CACHE, DIRTY_CACHE}) {
        SCOPED_TRACE(kind == ACTIVE_CACHE ? "active cache" : "dirty cache");
        const TEST_CGROUP cg = MAKE_CGROUP(limit);
        ASSERT_FALSE(cg.dir.empty()) << cg.why;
        CGROUP_GUARD guard{cg};
        auto take = [&] {
            JOIN_CGROUP(cg);
            FILL_CACHE(cg, CACHE_PATH(), cached, kind);
            char* p = (char*)MEM_GET(block, S("block"));
            memset(p, 1, (size_t)block);
            fprintf(stderr, "written\n");
            _exit(0);
        };
        EXPECT_EXIT(take(), testing::ExitedWithCode(0), "written");
    }
}

// The show's six scenes load in a cgroup that is mostly active file cache, far above
// what the load takes.
TEST(CgroupCache, TheDataSetLoadsInACgroupFullOfActiveCache) {
    static const char* scenes[] = {"tdlogo.krv", "part2.krv", "lepke.krv", "earth.krv", "hipoly.krv", "twgl.krv"};
    for (const char* name : scenes) {
        const std::string path = std::string(KORV_DATA_DIR) + "/" + name;
        ASSERT_EQ(access(path.c_str(), R_OK), 0) << path;
    }
    const TEST_CGROUP cg = MAKE_CGROUP(256 * MB);
    ASSERT_FALSE(cg.dir.empty()) << cg.why;
    CGROUP_GUARD guard{cg};
    auto load = [&] {
        JOIN_CGROUP(cg);
        FILL_CACHE(cg, CACHE_PATH(), 240 * MB, ACTIVE_CACHE);
        REDIRECT_STDOUT_TO_STDERR();
        _KRV_FORMAT_init();
        SCENE_UNIT_INIT();
        static _KRV_SCENE scene[6];
        for (int i = 0; i < 6; i++) SCENE_LOAD(scene[i], S(std::string(KORV_DATA_DIR) + "/" + scenes[i]));
        fprintf(stderr, "loaded\n");
        _exit(0);
    };
    EXPECT_EXIT(load(), testing::ExitedWithCode(0), "loaded");
}

// ---------------------------------------------------------------------------
// The corpus file that announces about 19 million objects (a 17.8 GB block of records).

static std::string HUGE_FILE() {
    return std::string(KORV_SOURCE_DIR) + "/fuzz/corpus/scene/34bc69fa7c91ea21a0d541f21f994e7ca318e39f";
}

static _KRV_SCENE LOADED;

static void LOAD(const std::string& path) {
    REDIRECT_STDOUT_TO_STDERR();
    _KRV_FORMAT_init();
    SCENE_UNIT_INIT();
    memset(&LOADED, 0, sizeof LOADED);
    SCENE_LOAD(LOADED, S(path));
    fprintf(stderr, "loaded\n");
    _exit(0);
}

TEST(HugeScene, CorpusFileUnderAnAddressSpaceLimitEndsWithTheOutOfMemoryReport) {
    ASSERT_EQ(access(HUGE_FILE().c_str(), R_OK), 0) << HUGE_FILE();
    auto load = [] {
        LIMIT(RLIMIT_AS, STATM_BYTES(0) + 3000 * MB);
        LOAD(HUGE_FILE());
    };
    EXPECT_EXIT(load(), testing::ExitedWithCode(203), "Runtime error 203");
}

// Without the cgroup's figure the block would be taken and cleared until the kernel
// killed the process at the cgroup's limit.
TEST(HugeScene, CorpusFileUnderAMemoryCgroupEndsWithTheOutOfMemoryReport) {
    ASSERT_EQ(access(HUGE_FILE().c_str(), R_OK), 0) << HUGE_FILE();
    const TEST_CGROUP cg = MAKE_CGROUP(1024 * MB);
    ASSERT_FALSE(cg.dir.empty()) << cg.why;
    CGROUP_GUARD guard{cg};
    auto load = [&] {
        JOIN_CGROUP(cg);
        LOAD(HUGE_FILE());
    };
    EXPECT_EXIT(load(), testing::ExitedWithCode(203), "Runtime error 203");
}

// ---------------------------------------------------------------------------
// A small file announcing 1.2 million objects: under address-space limits placed
// inside each stage of its load, that stage runs out and the load ends with the
// report. Which stage it was shows in the scene when the report comes.

static const int32_t MANY = 1200000;

// Version 1.1 (neighbours are computed), 1.2 million objects. Without a material every
// object is unusable and only the records and the loader's work array are taken; with
// one, every object gets its per-face blocks and its neighbour block.
static bytes MANY_OBJECTS(bool material) {
    bytes b = CHUNKS({{1, 1, 1, 0, {1}}, {1, 2, 1, 0, {1}}});
    if (material) b = JOIN({b, CHUNKS({{3, 5, 1, 0, I32({1})}})});
    return JOIN({b, CHUNKS({{3, 6, 1, 0, I32({MANY})}})});
}

static void REPORT_STAGE(int) {
    const char* stage = "records";
    if (LOADED.OBJ) {
        const _KRV_OBJECT& first = LOADED.OBJ[0];
        stage = first.NEIGHBOUR ? "neighbours" : first.PLANE ? "precalculation" : "work arrays";
    }
    fprintf(stderr, "stage %s\n", stage);
}

TEST(HugeScene, EachStageOfALoadThatRunsOutEndsWithTheOutOfMemoryReport) {
#ifdef KORV_ASAN
    // The sanitizer's heap lays small blocks out in address space it reserved at
    // start: an address-space limit bounds only its large blocks.
    const bool small_blocks_bounded = false;
#else
    const bool small_blocks_bounded = true;
#endif
    _KRV_FORMAT_init();
    const std::string bare = TEMP_FILE("many-objects.krv"), usable = TEMP_FILE("many-usable-objects.krv");
    WRITE_FILE(bare, MANY_OBJECTS(false));
    WRITE_FILE(usable, MANY_OBJECTS(true));
    ASSERT_EQ(READ_FILE(bare).size(), 66u);
    // What each stage takes: the records, the loader's 44 bytes of bookkeeping per
    // object, five per-face blocks per object (none of them empty to the heap) and a
    // neighbour block per object.
    const int64_t records = (int64_t)MANY * sizeof(_KRV_OBJECT), work = (int64_t)MANY * 44;
    const int64_t precalc = (int64_t)MANY * 5 * 32, neighbours = (int64_t)MANY * 32;
    struct Case {
        const char* stage;
        const std::string& file;
        int64_t room;  // beyond what the process holds when the load starts
        bool small_blocks;
    } cases[] = {
        {"records", bare, records / 2, false},
        {"work arrays", bare, records + work / 2, false},
        {"precalculation", usable, records + work + precalc / 2, true},
        {"neighbours", usable, records + work + precalc + neighbours / 2, true},
    };
    for (const Case& c : cases) {
        if (c.small_blocks && !small_blocks_bounded) continue;
        auto load = [&] {
            LIMIT(RLIMIT_AS, STATM_BYTES(0) + c.room);
            RT_TRAP = REPORT_STAGE;
            LOAD(c.file);
        };
        EXPECT_EXIT(load(), testing::ExitedWithCode(203), std::string("stage ") + c.stage + "\n(.|\n)*Runtime error 203")
            << c.stage;
    }
    if (!small_blocks_bounded) return;
    // With room for all of it the same file loads.
    auto whole = [&] {
        LIMIT(RLIMIT_AS, STATM_BYTES(0) + records + work + precalc + neighbours + 256 * MB);
        LOAD(usable);
    };
    EXPECT_EXIT(whole(), testing::ExitedWithCode(0), "loaded");
}
