// Preloaded into the program by the shell tests: an fopen of a path that holds
// KORV_HOLD_NAME waits until the file KORV_HOLD_RELEASE exists, so a test can look
// at the program while it is stopped at a known point of its loading. Before
// waiting it writes the process id to KORV_HOLD_RELEASE's name + ".held", telling
// the test it is there.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static void hold_if_named(const char* path) {
    const char* name = getenv("KORV_HOLD_NAME");
    const char* release = getenv("KORV_HOLD_RELEASE");
    if (!name || !release || !path || !strstr(path, name)) return;
    const std::string held = std::string(release) + ".held";
    using fopen_fn = FILE* (*)(const char*, const char*);
    static fopen_fn real_fopen = (fopen_fn)dlsym(RTLD_NEXT, "fopen");
    if (FILE* f = real_fopen(held.c_str(), "w")) {
        fprintf(f, "%d\n", (int)getpid());
        fclose(f);
    }
    while (access(release, F_OK) != 0) usleep(10000);
}

extern "C" FILE* fopen(const char* path, const char* mode) {
    using fopen_fn = FILE* (*)(const char*, const char*);
    static fopen_fn real = (fopen_fn)dlsym(RTLD_NEXT, "fopen");
    hold_if_named(path);
    return real(path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
    using fopen_fn = FILE* (*)(const char*, const char*);
    static fopen_fn real = (fopen_fn)dlsym(RTLD_NEXT, "fopen64");
    hold_if_named(path);
    return real(path, mode);
}
