/*
 * Starts an engine with no scene loaded and runs one frame.
 */
#include "support/test_engine.h"
TEST(Smoke, Builds) { tf::test::TestEngine e; e.Frames(1); }
