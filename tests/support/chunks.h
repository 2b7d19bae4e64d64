// Scene-file bytes built by hand: little-endian words, short strings and chunks,
// raw or packed. Shared by the scene-file tests and the fuzz seeds.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "MISC/rtl.h"

typedef std::vector<uint8_t> bytes;

inline void PUT32(bytes& b, uint32_t v) {
    for (int k = 0; k < 4; k++) b.push_back((uint8_t)(v >> (8 * k)));
}
inline bytes I32(std::initializer_list<int32_t> values) {
    bytes b;
    for (int32_t v : values) PUT32(b, (uint32_t)v);
    return b;
}
inline bytes F32(std::initializer_list<float> values) {
    bytes b;
    for (float v : values) {
        uint32_t u;
        memcpy(&u, &v, 4);
        PUT32(b, u);
    }
    return b;
}
inline bytes STR(const std::string& text) {
    s255 s = S(text);
    return bytes((uint8_t*)&s, (uint8_t*)&s + 256);
}
inline bytes JOIN(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One chunk as the file holds it. SIZE is the body's length unless given; a packed
// chunk holds the zlib stream of BODY.
const int64_t AS_BODY = INT64_MIN;
struct CHUNK_SPEC {
    uint8_t type;
    uint8_t id;
    int32_t count;
    int32_t index;
    bytes body;
    bool packed = false;
    int64_t size = AS_BODY;        // header SIZE; AS_BODY: the body's length
    int64_t packedsize = AS_BODY;  // header PACKEDSIZE for a raw body; AS_BODY: 0
};

inline bytes CHUNK(const CHUNK_SPEC& c) {
    bytes stored = c.body;
    int32_t packedsize = c.packedsize != AS_BODY ? (int32_t)c.packedsize : 0;
    if (c.packed) {
        uLongf len = compressBound(c.body.size());
        stored.resize(len);
        compress2(stored.data(), &len, c.body.data(), c.body.size(), 9);
        stored.resize(len);
        packedsize = (int32_t)len;
    }
    bytes out = {'F', '!', c.type, c.id};
    PUT32(out, (uint32_t)c.count);
    PUT32(out, (uint32_t)(c.size != AS_BODY ? (int32_t)c.size : (int32_t)c.body.size()));
    PUT32(out, (uint32_t)packedsize);
    PUT32(out, (uint32_t)c.index);
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
}

inline bytes CHUNKS(std::initializer_list<CHUNK_SPEC> specs) {
    bytes out;
    for (const CHUNK_SPEC& c : specs) {
        bytes b = CHUNK(c);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}
