#include "msgcontent/msgcontent.h"
#include <gtest/gtest.h>
TEST(Smoke, Links) { EXPECT_STREQ("To: ", LoadLibraryString(118)); }
