// The start-up pieces the programs share: unit defaults, the loading
// sequence and the loading-screen step.
#pragma once

// The engine units' defaults, in their order: texture table, renderer, chunk
// type-size table, scene-file version.
void DEMO_UNITS_INIT();
// The 29 loader calls with their 27 loading-screen steps.
void LOADING_SEQUENCE();
void LOADING_STEP();
