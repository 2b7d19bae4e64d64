// The MorphOS program's main body, window set-up and frame routine over
// tinygl.library, its clock on timer.device and its audio process.
#pragma once
#include "MISC/rtl.h"

enum : unsigned int { TGLUT_RGBA = 0, TGLUT_DOUBLE = 2, TGLUT_DEPTH = 16 };

extern s255 MUSIC_NAME;  // "data/music.ogg", zero-filled behind its characters
extern int ARG_COUNT;     // the process's arguments, as the window library leaves them
extern char** ARG_VECTOR;

void POST_REDRAW();
void POST_REDRAW_TIMER(int value);  // the one-shot timer's form; the value is ignored
void RENDER_FRAME();
void INIT_WINDOW();
// The unit initialisations after the OpenGL binding: timer, audio unit, engine
// units; their finalisations (and the exit procedures) run at program end.
void MORPHOS_UNITS_INIT();
void MORPHOS_PROGRAM_END();
void DEMO_SEED();  // the random generator, from the date stamp's ticks
void DEMO_MAIN();
