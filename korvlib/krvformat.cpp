/*
 * Fills the element sizes that scene loading divides by, so initialization comes first.
 */
#include "korvlib/krvformat.h"

int32_t _KRV_DATALENGTH[16];

void _KRV_FORMAT_init() {
    static const int32_t LENGTHS[16] = {1, 1, 2, 4, 4, 8, 12, 16, 256, 12, 16, 20, 64, 1, 0, 0};
    for (int i = 0; i < 16; i++) _KRV_DATALENGTH[i] = LENGTHS[i];
}
