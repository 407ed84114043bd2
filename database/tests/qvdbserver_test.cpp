#include "qvdbserver.h"
#include <gtest/gtest.h>
TEST(QvdbServer, Placeholder) { EXPECT_EQ(QVDB_HASH("A"), 65); }
