// Test support: pieces of the small scenes the renderer tests build by hand.
#pragma once
#include <cmath>
#include <string>

#include "korvlib/krvtype.h"
#include "korvlib/spline.h"
#include "tests/support/glrec.h"

// The camera of TEST_CAMERA: pi/4 as the file stores it, in single precision.
constexpr float TEST_CAMFOV = 0.785398f;

// A camera of two-key tracks POS and TAR with their ease vectors filled: 45 degrees,
// near 1, far 100.
inline void TEST_CAMERA(_KRV_SCENE& scene, _KRV_KEYVECTOR* pos, _KRV_KEYVECTOR* tar, _KRV_VECTOR* pos_ease,
                        _KRV_VECTOR* tar_ease) {
    scene.CAMFOV = TEST_CAMFOV;
    scene.CAMNEAR = 1;
    scene.CAMFAR = 100;
    scene.CAMPOSKEYS = scene.CAMTARGETKEYS = 2;
    scene.CAMPOSITION = pos;
    scene.CAMTARGET = tar;
    scene.CAMPOSEASE = pos_ease;
    scene.CAMTARGETEASE = tar_ease;
    SPLINE_INITIALIZE(scene);
}

// The projection of that camera as logged: the field of view turned into degrees in
// double precision from the single-precision radians (just under 45), the fixed 4/3.
inline std::string TEST_PERSPECTIVE() {
    return C("gluPerspective", (double)TEST_CAMFOV * 180.0 / M_PI, 4.0 / 3.0, 1.0, 100.0);
}
