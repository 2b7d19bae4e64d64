#include "fuzz/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "MISC/memhelp.h"
#include "fuzz/glcheck.h"
#include "korvlib/krvformat.h"
#include "korvlib/krvscene.h"
#include "korvlib/random.h"
#include "korvlib/render.h"
#include "korvlib/spline.h"
#include "korvlib/texture.h"
#include "tests/support/files.h"

#ifndef FUZZ_DATA_DIR
#error "FUZZ_DATA_DIR names the folder the fuzz build's data tool writes"
#endif

static std::string TEMP_DIR;

static void TRAP(int code) { throw FUZZ_TRAPPED{code}; }

static void REMOVE_TEMP() {
    std::error_code ec;
    if (!TEMP_DIR.empty()) std::filesystem::remove_all(TEMP_DIR, ec);
}

// What one input leaves in the units' globals must not change how the next runs,
// or a finding would not come back from its input alone.
static void UNIT_STATE_RESET() {
    CAM_POSITION = {0, 0, 0};
    CAM_TARGET = {0, 0, 0};
    SHADOW_INFINITY = 0;
    FRAMEBUFFER_SIZE = 0;
    FRAMEBUFFER_TEXTURE = 0;
    POS_KEYS = TAR_KEYS = 0;
    POS_KEYMIN = POS_KEYMAX = TAR_KEYMIN = TAR_KEYMAX = 0;
    POS_ACT = TAR_ACT = 0;
    RANDOM_SEED(1);
}

// A process that ended on a finding or a timeout had no exit handlers run: the
// folders of processes that no longer exist go now.
static void REMOVE_STALE(const char* base) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("korvfuzz.", 0) != 0) continue;
        const long pid = atol(name.c_str() + 9);
        if (pid > 0 && kill((pid_t)pid, 0) != 0 && errno == ESRCH) std::filesystem::remove_all(e.path(), ec);
    }
}

void FUZZ_INIT() {
    _KRV_FORMAT_init();
    SCENE_UNIT_INIT();
    RENDER_UNIT_INIT();
    TX_UNIT_INIT();
    UNIT_STATE_RESET();
    GLCHECK_BIND();
    RT_TRAP = TRAP;
    // A quarter gigabyte of blocks at a time, well inside the fuzzer's memory limit:
    // a file asking for more gets the out-of-memory report, as on a smaller machine.
    // With KORV_FUZZ_REAL_MEMORY set the blocks meet only the program's own test of
    // what the process can have: the target then runs inside a memory cgroup whose
    // limit lies below the fuzzer's own (scripts/fuzz.sh).
    const char* real = getenv("KORV_FUZZ_REAL_MEMORY");
    MEM_TRACK(true, real && *real ? INT64_MAX : 1ll << 28);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        fflush(stdout);
        dup2(null, 1);
        close(null);
    }
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    REMOVE_STALE(base);
    std::string pattern = std::string(base) + "/korvfuzz." + std::to_string(getpid()) + ".XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back(0);
    if (!mkdtemp(path.data())) {
        perror("mkdtemp");
        abort();
    }
    TEMP_DIR = path.data();
    atexit(REMOVE_TEMP);
}

void FUZZ_END_INPUT() {
    RT_CLOSE_ALL();
    TX_FREEALL();
    MEM_RETURN_ALL();
    GLCHECK_RESET();
    UNIT_STATE_RESET();
}

s255 FUZZ_FILE(const char* name) { return S(TEMP_DIR + "/" + name); }

void FUZZ_WRITE(const s255& file, const uint8_t* data, size_t size) {
    FILE* f = fopen(S_STR(file).c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

bool FUZZ_SAME_FILES(const s255& a, const s255& b) {
    return read_all(S_STR(a)) == read_all(S_STR(b));
}

s255 FUZZ_DATA() { return S(FUZZ_DATA_DIR); }
std::string FUZZ_DATA_FILE(const char* name) { return std::string(FUZZ_DATA_DIR) + "/" + name; }
