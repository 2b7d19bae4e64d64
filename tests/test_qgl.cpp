#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "korvlib/qgl.h"
#include "tests/support/glrec.h"

TEST(GLBinding, EveryEntryPointIsFoundByName) {
    QGL_BIND_LINUX();
    EXPECT_EQ(QGL_MISSING, 0);
}

TEST(GLBinding, LibraryThatCannotBeOpened) {
    EXPECT_EXIT((dup2(2, 1), QGL_BIND_NAMES("libnosuchgl.so.1", "libGLU.so.1")), testing::ExitedWithCode(1),
                "^Error opening OpenGL library\n");
    EXPECT_EXIT((dup2(2, 1), QGL_BIND_NAMES("libGL.so.1", "libnosuchglu.so.1")), testing::ExitedWithCode(1),
                "^error opening libGLU\n");
}

// The recording table tells a value from its neighbour, so a call-sequence test sees
// a last-bit difference in what the engine computes; exact short values stay short.
TEST(GLRecorder, LogsFloatsAndDoublesToTheLastBit) {
    GLREC_BIND();
    const float f = 100.0001f;  // a step of 0.0001 on 100
    qglTranslatef(100.0f, f, nextafterf(f, 200.0f));
    qgluPerspective(45.0, nextafter(45.0, 0.0), 1.0, 100.0);
    const GLfloat v[4] = {0.1f, 0.5f, 0.0f, 1.0f};
    qglLightfv(GL_LIGHT0, GL_AMBIENT, v);
    EXPECT_EQ(GLREC.calls, (std::vector<std::string>{
                               "glTranslatef(100, 100.000099, 100.000107)",
                               "gluPerspective(45, 44.999999999999993, 1, 100)",
                               "glLightfv(16384, 4608, [0.100000001, 0.5, 0, 1])",
                           }));
    // The expectation builders format alike: floats as floats, doubles as doubles.
    EXPECT_EQ(GLREC.calls[0], C("glTranslatef", 100.0f, f, nextafterf(f, 200.0f)));
    EXPECT_EQ(GLREC.calls[2], CV("glLightfv", {GL_LIGHT0, GL_AMBIENT}, {0.1, 0.5, 0, 1}));
    EXPECT_NE(C("glTranslatef", 0.1f), C("glTranslatef", 0.1));
}
