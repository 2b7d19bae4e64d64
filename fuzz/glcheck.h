// A checking OpenGL table for the fuzzing targets: every entry point does nothing,
// except that each call reads (or, for a query, writes) every byte a real driver
// would touch. glDrawElements reads each index it is given and every element of each
// enabled client array that the index names, so an index outside an array is a
// sanitizer finding here, as it would be a crash in a driver.
#pragma once

void GLCHECK_BIND();
// Client arrays and their pointers as the last calls set them (all disabled).
void GLCHECK_RESET();
