// One frame's worth of layer drawing: five files of eight layers with sixty keys
// each, through a GL table that does nothing, so only the engine's own work counts.
#include <benchmark/benchmark.h>

#include <vector>

#include "ife/ife.h"
#include "tests/support/glrec.h"

static void BM_IfeDrawFrame(benchmark::State& state) {
    const int files = 5, layers = 8, keys = (int)state.range(0);
    std::vector<ife_keys> key_store((size_t)files * layers * keys);
    std::vector<ife_layer> layer_store((size_t)files * layers);
    std::vector<ife_interface> ifaces(files);
    for (size_t k = 0; k < key_store.size(); k++) {
        int32_t t = (int32_t)(k % keys) * 1000 / keys;
        key_store[k] = ife_keys{t, 512, 384, (uint8_t)(k % 3), 10, 1024, 768, 255, 200, 100, 255};
    }
    for (int i = 0; i < files * layers; i++) {
        ife_layer& l = layer_store[i];
        l.texture = i + 1;
        l.keycount = keys;
        l.blend = (uint8_t)(i % 5);
        l.keys = &key_store[(size_t)i * keys];
    }
    for (int f = 0; f < files; f++) ifaces[f] = ife_interface{layers, 0, &layer_store[(size_t)f * layers]};
    GLREC_BIND(false);
    float time = 0;
    for (auto _ : state) {
        for (ife_interface& iface : ifaces) IFE_DRAW(iface, time);
        time += 0.37f;
        if (time > 1000) time = 0;
    }
    state.SetItemsProcessed(state.iterations() * files * layers);
}
BENCHMARK(BM_IfeDrawFrame)->Arg(2)->Arg(60);
BENCHMARK_MAIN();
