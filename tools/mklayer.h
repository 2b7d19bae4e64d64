// The show's fifteen interface-layer files.
#pragma once
#include <string>

// Writes every .ife file of the show into DIR.
void LAYER_BUILD_ALL(const std::string& dir);
