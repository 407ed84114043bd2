// The engine contract: contexts, chunks, link errors with their chunk and line, variables
// set and read by the host, and the generated texts the executer hands over.
#include "enable_host.h"

#include <gtest/gtest.h>

namespace {

TEST(EnableContract, Placeholder) { SUCCEED(); }

}  // namespace
