// What every fuzzing target shares: the units set up as the programs set them, the
// checking GL table, run-time error reports taken back, and the clean-up after each
// input, so that one process runs any number of inputs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "MISC/rtl.h"

// Thrown by the trap in place of the report and the end of the program.
struct FUZZ_TRAPPED {
    int code;
};

// Once per process: unit initialisations, GL table, trap, block accounting, a
// private temporary folder; standard output goes to /dev/null (the loaders write
// the names of files they cannot open there).
void FUZZ_INIT();

// Runs one reader or writer call; false when it ended with a run-time error report.
template <typename F>
bool FUZZ_RUN(F call) {
    try {
        call();
        return true;
    } catch (const FUZZ_TRAPPED&) {
        return false;
    }
}

// After each input: closes what the readers left open, empties the texture table
// and returns every block still handed out.
void FUZZ_END_INPUT();

// A file in the process's temporary folder, as a short string the readers take.
s255 FUZZ_FILE(const char* name);
void FUZZ_WRITE(const s255& file, const uint8_t* data, size_t size);
bool FUZZ_SAME_FILES(const s255& a, const s255& b);
// The folder of the textures the seeds name (made by the fuzz build's data tool).
s255 FUZZ_DATA();
std::string FUZZ_DATA_FILE(const char* name);
