// The layer's own log, for tests that watch the program from outside: one line
// per process start and end and per library or device close, appended to the
// file the environment variable MORPHOS_LAYER_LOG names. Without it, nothing.
#pragma once
#include <atomic>
#include <cstdint>

// Processes made by CreateNewProc whose body has not yet returned.
extern std::atomic<int32_t> LAYER_PROCESSES;

void LAYER_LOG(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "close NAME, running processes: N", as a library or device closes.
void LAYER_LOG_CLOSE(const char* name);
