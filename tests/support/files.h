// Whole files as bytes, for the tests and benchmarks.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Every byte of the file NAME; empty when it cannot be read.
inline std::vector<uint8_t> read_all(const std::string& name) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(name.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}
