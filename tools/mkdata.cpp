// The data-set builder: writes the show's complete data directory (layer files,
// scene files, textures and music) into the folder given on the command line.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "korvlib/krvformat.h"
#include "korvlib/krvscene.h"
#include "tools/mklayer.h"
#include "tools/mkmusic.h"
#include "tools/mkscene.h"
#include "tools/mktex.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdata <output folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "mkdata: cannot make %s\n", dir.c_str());
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    _KRV_FORMAT_init();
    SCENE_UNIT_INIT();
    // The music shares nothing with the rest, so it is made alongside.
    std::thread music([&dir] { MUSIC_ENCODE(MUSIC_SYNTH(), dir + "/music.ogg"); });
    TEX_BUILD_ALL(dir);
    LAYER_BUILD_ALL(dir);
    SCENE_BUILD_ALL(dir);
    music.join();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("mkdata: data set written to %s in %.1f s\n", dir.c_str(), secs);
    return 0;
}
