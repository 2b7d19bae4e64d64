// Scene configuration file: hand-tunable settings of a scene, by element name.
#pragma once
#include "korvlib/krvtype.h"

void CONFIG_WRITE(_KRV_SCENE& scene, const s255& filename);
void CFG_DUMPGEOMETRY(_KRV_SCENE& scene, const s255& filename);
void CONFIG_READ(_KRV_SCENE& scene, const s255& filename);

void CONFIG_MATERIAL_KEY(const s255& field, const s255& value, const s255& name, _KRV_SCENE& scene);
void CONFIG_OBJECT_KEY(const s255& field, const s255& value, const s255& name, _KRV_SCENE& scene);
void CONFIG_LIGHT_KEY(const s255& field, const s255& value, const s255& name, _KRV_SCENE& scene);

s255 CFG_KEYWORD(const s255& line);
s255 CFG_INBRACKETS(const s255& line);
s255 CFG_FIELD(const s255& line);
s255 CFG_VALUE(const s255& line);
s255 CFG_ITEM1(const s255& value);
s255 CFG_ITEM2(const s255& value);
s255 CFG_ITEM3(const s255& value);

// The index of the last element named NAME, or 0 when none is.
int32_t CFG_MATERIALINDEX(_KRV_SCENE& scene, const s255& name);
int32_t CFG_OBJECTINDEX(_KRV_SCENE& scene, const s255& name);
int32_t CFG_LIGHTINDEX(_KRV_SCENE& scene, const s255& name);
