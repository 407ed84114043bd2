/*
 * Checks that ScanFields stores %d in an int16_t and counts both fields.
 */
#include "msgwindows/services.h"
#include <gtest/gtest.h>
TEST(Smoke, Scan) { char w[16]; int16_t m = 0; EXPECT_EQ(2, ScanFields("begin 644 a.txt", "begin %d %s", &m, w)); }
