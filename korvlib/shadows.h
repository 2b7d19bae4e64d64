// Stencil shadow volumes of one point light (depth pass; no caps). Marks the
// shadowed pixels in the stencil buffer; darkening them is the caller's affair.
#pragma once
#include "korvlib/krvtype.h"

void SHADOW_LIGHTVISIBLE_CALC(_KRV_OBJECT& object, _KRV_VECTOR lightpos, _KRV_VECTOR objpos);
void SHADOW_CONTOUR_CALC(_KRV_OBJECT& object);
void SHADOW_VOLUME_BUILD(_KRV_SCENE& scene, _KRV_OBJECT& object, _KRV_VECTOR lightpos, _KRV_VECTOR objpos);
// The index count that draws QUADS quads of the volume array (six per quad), as
// glDrawElements takes it: 203 when the count does not fit its 32-bit argument.
int32_t SHADOW_INDEX_COUNT(int64_t quads);
void SHADOW_VOLUMES_RENDER(_KRV_SCENE& scene, _KRV_VECTOR lightpos, float frame);
