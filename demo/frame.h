// The frame body the programs share: one frame of the show at a show time,
// with the pass reset, depth clears, star field and text state between the parts.
#pragma once
#include <cstdint>

#include "demo/timeline.h"

void PASS_RESET();
void DEPTH_CLEAR();
void STARFIELD_DRAW();
void TEXT_STATE();

// Steps 2 to 7 of a frame at show time T: the part body, the overlay, the text
// state and the score (drawn with BENCH_MODE).
void FRAME_DRAW(uint32_t t);
// The whole shared frame body: DEMO_TIME from the clock, then FRAME_DRAW.
void FRAME_BODY();
