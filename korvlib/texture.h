// Texture manager: 1001 reference-counted slots keyed by file name and filter type.
#pragma once
#include "MISC/rtl.h"

#pragma pack(push, 1)
struct txNode {
    s255 name;       // as requested; "empty" after TX_INIT
    int32_t glref;   // OpenGL texture name; kept when the slot is released
    kbool uploaded;  // created and handed to OpenGL
    kbool empty;     // the slot is free
    int32_t txtype;  // filter type 0..3
    int32_t reqs;    // requests not yet released
    int32_t bits;    // 24 (RGB) or 32 (RGBA); never reset
};
#pragma pack(pop)
static_assert(sizeof(txNode) == 256 + 4 + 1 + 1 + 4 + 4 + 4, "txNode is packed");

enum { TX_SLOTS = 1001 };
extern txNode TX_TABLE[TX_SLOTS];

// The texture for (NAME, TXTYPE), loading NAME's ".raw" file when no slot holds it.
// A full table returns 0 and claims no slot.
int32_t TX_LOAD(const s255& name, int32_t txtype);
int32_t TX_GETBITS(int32_t glref);  // 0 when no used slot holds GLREF
void TX_RELEASE(int32_t glref);
void TX_INIT();
void TX_FREEALL();
void TX_REPORT(const s255& filename);
void TX_UNIT_INIT();
