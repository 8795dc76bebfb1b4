#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (Parameters, IdOf)
{
    EXPECT_EQ (VeltraProcessor::idOf ("max", 3), "max4");
}
