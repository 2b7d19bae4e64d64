// Preloaded into the program by a shell test: pthread_create fails (EAGAIN) for
// every call made from the program's own code, as on a system out of threads, while
// the libraries' threads (Mesa's) are made as usual. Each refused call is written as
// a line to the file KORV_NOTHREAD_LOG, so the test knows the path ran.
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Whether ADDRESS lies in a loaded segment of the main program (the first object
// the dynamic loader lists).
static bool in_program(uintptr_t address) {
    struct Query {
        uintptr_t address;
        bool inside;
    } q = {address, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            Query& q = *(Query*)data;
            for (int i = 0; i < info->dlpi_phnum; i++) {
                const ElfW(Phdr)& p = info->dlpi_phdr[i];
                const uintptr_t start = info->dlpi_addr + p.p_vaddr;
                if (p.p_type == PT_LOAD && q.address >= start && q.address < start + p.p_memsz) q.inside = true;
            }
            return 1;  // the main program only
        },
        &q);
    return q.inside;
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    using create_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static create_fn real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    if (in_program((uintptr_t)__builtin_return_address(0))) {
        if (const char* log = getenv("KORV_NOTHREAD_LOG")) {
            if (FILE* f = fopen(log, "a")) {
                fputs("pthread_create refused\n", f);
                fclose(f);
            }
        }
        return EAGAIN;
    }
    return real(thread, attr, start, arg);
}
