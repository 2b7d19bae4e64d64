// Test support: pieces of the small scenes the renderer tests build by hand.
#pragma once
#include "korvlib/krvtype.h"
#include "korvlib/spline.h"

// A camera of two-key tracks POS and TAR with their ease vectors filled: 45 degrees,
// near 1, far 100.
inline void TEST_CAMERA(_KRV_SCENE& scene, _KRV_KEYVECTOR* pos, _KRV_KEYVECTOR* tar, _KRV_VECTOR* pos_ease,
                        _KRV_VECTOR* tar_ease) {
    scene.CAMFOV = 0.785398f;
    scene.CAMNEAR = 1;
    scene.CAMFAR = 100;
    scene.CAMPOSKEYS = scene.CAMTARGETKEYS = 2;
    scene.CAMPOSITION = pos;
    scene.CAMTARGET = tar;
    scene.CAMPOSEASE = pos_ease;
    scene.CAMTARGETEASE = tar_ease;
    SPLINE_INITIALIZE(scene);
}
