#include "engine/Pattern.h"

#include <gtest/gtest.h>

TEST (Pattern, EmptyPatternIsZero)
{
    EXPECT_EQ (veltra::Pattern{}.valueAt (0.5), 0.0f);
}
