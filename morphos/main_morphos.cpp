// The MorphOS program: binding, unit initialisations, main body.
#include "korvlib/qgl.h"
#include "morphos/demo_morphos.h"

int main(int argc, char** argv) {
    ARG_COUNT = argc;
    ARG_VECTOR = argv;
    QGL_BIND_MORPHOS();
    MORPHOS_UNITS_INIT();
    DEMO_MAIN();
    return 0;
}
