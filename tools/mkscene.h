// The show's six scene files, built from generated meshes and written with the
// engine's scene writer.
#pragma once
#include <string>

// Writes tdlogo, part2, lepke, earth, hipoly and twgl (.krv) into DIR.
void SCENE_BUILD_ALL(const std::string& dir);
