#include "morphos_sys/layer_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

std::atomic<int32_t> LAYER_PROCESSES{0};

// Never destroyed: a process may still log while the program exits.
static std::mutex& log_lock = *new std::mutex;

void LAYER_LOG(const char* format, ...) {
    static const char* path = getenv("MORPHOS_LAYER_LOG");
    if (!path || !*path) return;
    std::lock_guard<std::mutex> g(log_lock);
    FILE* f = fopen(path, "a");  // opened per line: the log is complete whenever the program ends
    if (!f) return;
    va_list ap;
    va_start(ap, format);
    vfprintf(f, format, ap);
    va_end(ap);
    fputc('\n', f);
    fclose(f);
}

void LAYER_LOG_CLOSE(const char* name) {
    LAYER_LOG("close %s, running processes: %d", name ? name : "?", (int)LAYER_PROCESSES.load());
}
