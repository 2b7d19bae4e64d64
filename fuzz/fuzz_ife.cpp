// Interface-layer files: loaded with the show's textures at hand, then drawn on the
// checking GL table before, on, between and after the keys of every layer.
#include <cstring>
#include <vector>

#include "fuzz/harness.h"
#include "ife/ife.h"

static ife_interface IFACE;

// The times to draw at: around and between the first keys of each layer.
static std::vector<float> TIMES(const ife_interface& iface) {
    std::vector<float> times = {-1.0e9f, 0.0f, 500.0f, 1.0e9f};
    for (int32_t i = 0; i < iface.layercount && i < 16; i++) {
        const ife_layer& l = iface.layers[i];
        for (int32_t k = 0; k < l.keycount && k < 16; k++) {
            const float t = (float)l.keys[k].time;
            times.push_back(t);
            times.push_back(t - 0.5f);
            times.push_back(t + 0.25f);
        }
    }
    if (times.size() > 64) times.resize(64);
    return times;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (FUZZ_INIT(), true);
    (void)ready;
    static const s255 in = FUZZ_FILE("in.ife");
    FUZZ_WRITE(in, data, size);
    memset(&IFACE, 0, sizeof IFACE);
    if (FUZZ_RUN([] { IFE_LOAD(IFACE, in, FUZZ_DATA()); })) {
        for (float t : TIMES(IFACE)) IFE_DRAW(IFACE, t);
        IFE_FREE(IFACE);
    }
    FUZZ_END_INPUT();
    return 0;
}
