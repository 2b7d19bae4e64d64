#include <gtest/gtest.h>
#include <unistd.h>

#include "korvlib/qgl.h"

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
