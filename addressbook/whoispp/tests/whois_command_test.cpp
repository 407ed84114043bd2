// The server's command lines: the command, the argument (without the blanks around it) and the
// hold constraint, or the reply that refuses the line. Built from the parser's source alone.
#include "whois_internal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LineCase {
  const char* line;
  int command;
  const char* argument;
  bool hold;
  int refusal;
};

const LineCase kLines[] = {
    {"*", WHOIS_CMD_SEARCH, "*", false, 0},
    {"* :hold", WHOIS_CMD_SEARCH, "*", true, 0},
    {"*:hold", WHOIS_CMD_SEARCH, "*", true, 0},
    {"*   :   hold", WHOIS_CMD_SEARCH, "*", true, 0},
    {"*\t:hold", WHOIS_CMD_SEARCH, "*", true, 0},
    {"* \t :\thold", WHOIS_CMD_SEARCH, "*", true, 0},
    {"*  ", WHOIS_CMD_SEARCH, "*", false, 0},
    {"  *", WHOIS_CMD_SEARCH, "*", false, 0},
    {"name :hold", WHOIS_CMD_SEARCH, "name", true, 0},
    {"Ann Lee :HOLD", WHOIS_CMD_SEARCH, "Ann Lee", true, 0},
    {"\tann\t", WHOIS_CMD_SEARCH, "ann", false, 0},
    {"", WHOIS_CMD_SEARCH, "", false, 0},
    {":hold", WHOIS_CMD_SEARCH, "", true, 0},
    {" : hold ", WHOIS_CMD_SEARCH, "", true, 0},
    {"name :foo", WHOIS_CMD_SEARCH, "name", false, 111},
    {"name :", WHOIS_CMD_SEARCH, "name", false, 0},
    {"version :hold", 9, "", true, 0},
    {"version\t:hold", 9, "", true, 0},
    {"help  commands  :hold", 3, "commands", true, 0},
    {"HELP ?", 3, "?", false, 0},
    {"listing", WHOIS_CMD_SEARCH, "listing", false, 0},  // a command word ends at a word boundary
    {"list :foo", 5, "", false, 111},
    {"bad\x01line", WHOIS_CMD_SEARCH, "", false, 500},
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, GivesCommandArgumentAndHold) {
  const LineCase& c = GetParam();
  qvwhoispp::ParsedCommand p = qvwhoispp::ParseCommandLine(c.line);
  EXPECT_EQ(p.refusal, c.refusal);
  if (c.refusal == 500) return;  // nothing else of such a line is read
  EXPECT_EQ(p.command, c.command);
  EXPECT_EQ(p.argument, c.argument);
  if (c.refusal == 0) {
    EXPECT_EQ(p.hold, c.hold);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, CommandLine, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineCase>& i) { return "Line" + std::to_string(i.index); });

}  // namespace
