// The show's six scene files, built from generated meshes and written with the
// engine's scene writer.
#pragma once
#include <string>

#include "korvlib/krvtype.h"
#include "tools/mkmesh.h"

// Writes tdlogo, part2, lepke, earth, hipoly and twgl (.krv) into DIR.
void SCENE_BUILD_ALL(const std::string& dir);

// An object drawn from M with material MAT in pass PASSNO, as a strip when M carries
// one, with its welded original faces and their neighbours; visible, back faces
// culled. Its arrays live until the next scene is begun.
_KRV_OBJECT SCENE_OBJECT(const char* name, const MESH& m, int mat, int passno);
