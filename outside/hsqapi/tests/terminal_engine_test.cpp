// The terminal engine on its own: telnet negotiation (fed at every split point), the key
// syntax, and the VT screen's cursor addressing, clearing and colours.
#include "hsqterm/keys.h"
#include "hsqterm/screen.h"
#include "hsqterm/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hsqterm::Key;
using hsqterm::KeyStroke;
using hsqterm::TelnetDecoder;

// Exercises the terminal engine in memory, with byte strings standing in for the host. The decoder
// tests feed raw telnet bytes and compare two separate outputs: the data meant for the terminal
// and the reply owed to the host. The key tests parse a mnemonic string into strokes, and one of
// them presses the strokes on a screen and collects the bytes to send. The screen tests feed
// escape sequences and then read back text, cells and cursor position. Each test builds its own
// decoder or screen, so no state passes between tests. This helper builds strings from numbers
// because a zero byte would end an ordinary literal.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Plain ints, so they can stand in the initializer lists of bytes(), which narrows each one to a
// char.
constexpr int IAC = 255, DO = 253, DONT = 254, WILL = 251, WONT = 252, SB = 250, SE = 240;

// One conversation: the bytes from the host, what must reach the terminal, and what must be sent
// back. The label what appears in failure messages.
struct NegotiationCase {
  const char* what;
  std::string input;
  std::string terminal;
  std::string reply;
};

// The cases cover both directions of negotiation. An offer or request for an unknown option must
// be refused, and a request that changes nothing must stay unanswered, since answering it could
// make two peers reply to each other endlessly.
TEST(TelnetDecoderTest, NegotiatesAndPassesDataAtEverySplit) {
  const std::vector<NegotiationCase> cases = {
      {"plain text", "login: ", "login: ", ""},
      {"escaped IAC", "a" + bytes({IAC, IAC}) + "b", "a\xff" "b", ""},
      {"CR NUL is CR", "x\r" + bytes({0}) + "y\r\n", "x\ry\r\n", ""},
      {"host will echo", bytes({IAC, WILL, 1}), "", bytes({IAC, DO, 1})},
      {"host will SGA", bytes({IAC, WILL, 3}), "", bytes({IAC, DO, 3})},
      {"host offers unknown", bytes({IAC, WILL, 5}), "", bytes({IAC, DONT, 5})},
      {"host asks unknown", bytes({IAC, DO, 39}), "", bytes({IAC, WONT, 39})},
      {"terminal type", bytes({IAC, DO, 24, IAC, SB, 24, 1, IAC, SE}), "",
       bytes({IAC, WILL, 24, IAC, SB, 24, 0}) + "VT100" + bytes({IAC, SE})},
      {"window size", bytes({IAC, DO, 31}), "", bytes({IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 24, IAC, SE})},
      {"repeated DO answered once", bytes({IAC, DO, 3, IAC, DO, 3}), "", bytes({IAC, WILL, 3})},
      {"WONT for an option never on", bytes({IAC, WONT, 1}), "", ""},
      {"echo on then off", bytes({IAC, WILL, 1, IAC, WONT, 1}), "", bytes({IAC, DO, 1, IAC, DONT, 1})},
      {"commands inside data", "ab" + bytes({IAC, 241, IAC, 249}) + "cd", "abcd", ""},
      {"TTYPE SEND without WILL is ignored", bytes({IAC, SB, 24, 1, IAC, SE}) + "z", "z", ""},
      {"runs between CRs and IACs", "ab\r" + bytes({0}) + "cd\rxy\r" + bytes({IAC, IAC}) + "z\r\r\n", "ab\rcd\rxy\r\xffz\r\r\n", ""},
      {"IAC inside subnegotiation", bytes({IAC, SB, 99, IAC, IAC, 7, IAC, SE}) + "q", "q", ""},
  };
  for (const auto& c : cases) {
    // The upper bound is inclusive, so split 0 and split size() give an empty first or second
    // feed. A cut inside a command, such as between IAC and WILL, shows that the decoder keeps its
    // state from one call to the next.
    for (size_t split = 0; split <= c.input.size(); ++split) {
      TelnetDecoder d(24, 80);
      // Both strings collect the output of the two feeds, so the comparison holds only if feed
      // appends instead of overwriting.
      std::string terminal, reply;
      d.feed(c.input.data(), split, &terminal, &reply);
      d.feed(c.input.data() + split, c.input.size() - split, &terminal, &reply);
      EXPECT_EQ(terminal, c.terminal) << c.what << " split " << split;
      EXPECT_EQ(reply, c.reply) << c.what << " split " << split;
    }
  }
}

TEST(TelnetDecoderTest, RemoteEchoFollowsTheHostAndWireEscaping) {
  TelnetDecoder d(24, 80);
  std::string t, r;
  EXPECT_FALSE(d.remote_echo());
  const std::string will = bytes({IAC, WILL, 1});
  d.feed(will.data(), will.size(), &t, &r);
  EXPECT_TRUE(d.remote_echo());
  // A data byte of 255 is doubled so that it isn't read as IAC, and a lone CR gets a NUL after it.
  // The next check shows that a CR already followed by LF stays as it is.
  EXPECT_EQ(TelnetDecoder::escape_for_wire("a\xff\r"), "a\xff\xff\r" + bytes({0}));
  EXPECT_EQ(TelnetDecoder::escape_for_wire("a\r\nb"), "a\r\nb");
}

TEST(TelnetDecoderTest, OverlongSubnegotiationIsDroppedNotBuffered) {
  TelnetDecoder d(24, 80);
  // The 100000 filler bytes go far beyond any sensible option payload. The text after SE must
  // still come through, which proves that the decoder finds the end of a block it has given up on.
  std::string in = bytes({IAC, SB, 24}) + std::string(100000, 'x') + bytes({IAC, SE}) + "after";
  std::string t, r;
  d.feed(in.data(), in.size(), &t, &r);
  EXPECT_EQ(t, "after");
  EXPECT_EQ(r, "");
}

TEST(KeySyntaxTest, ParsesMnemonicsAndRefusesUnknownOnes) {
  struct Case {
    const char* keys;
    bool ok;
    std::vector<KeyStroke> strokes;
  };
  // A stroke holds the key kind, the character for text keys and the number for function keys.
  // Fields that don't apply are 0, so whole strokes can be compared.
  const KeyStroke a{Key::kText, 'a', 0};
  const std::vector<Case> cases = {
      {"a@E", true, {a, {Key::kEnter, 0, 0}}},
      {"@@", true, {{Key::kText, '@', 0}}},
      {"@T@B@<@D@I", true, {{Key::kTab, 0, 0}, {Key::kBackTab, 0, 0}, {Key::kBackspace, 0, 0}, {Key::kDelete, 0, 0}, {Key::kInsert, 0, 0}}},
      {"@U@V@L@Z", true, {{Key::kUp, 0, 0}, {Key::kDown, 0, 0}, {Key::kLeft, 0, 0}, {Key::kRight, 0, 0}}},
      {"@0@q@u@v@Q", true, {{Key::kHome, 0, 0}, {Key::kEnd, 0, 0}, {Key::kPageUp, 0, 0}, {Key::kPageDown, 0, 0}, {Key::kEscape, 0, 0}}},
      {"@1@9@a@c", true, {{Key::kFunction, 0, 1}, {Key::kFunction, 0, 9}, {Key::kFunction, 0, 10}, {Key::kFunction, 0, 12}}},
      {"@^c@^[", true, {{Key::kText, 3, 0}, {Key::kText, 27, 0}}},
      {"", true, {}},
      {"a@", false, {}},
      {"@X", false, {}},
      {"@^", false, {}},
      {"@^1", false, {}},
      {"@d", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<KeyStroke> out;
    EXPECT_EQ(hsqterm::parse_keys(c.keys, &out), c.ok) << c.keys;
    // The refused cases expect an empty list, so "a@" must not leave the valid "a" behind when the
    // trailing "@" makes the parse fail.
    EXPECT_EQ(out, c.strokes) << c.keys;
  }
}

TEST(KeySyntaxTest, KeysBecomeVt100Bytes) {
  hsqterm::Screen screen(24, 80);
  std::vector<KeyStroke> strokes;
  // ASSERT rather than EXPECT, because the strokes pressed below mean nothing if the parse fails.
  ASSERT_TRUE(hsqterm::parse_keys("ls@E@U@1", &strokes));
  for (const auto& k : strokes) screen.press(k);
  EXPECT_EQ(screen.take_outgoing(), "ls\r\x1b[A\x1bOP");
  // The host switches the cursor keys to application mode.
  const std::string decckm = "\x1b[?1h";
  screen.feed(decckm.data(), decckm.size());
  screen.press(KeyStroke{Key::kUp, 0, 0});
  // The same Up key gave ESC [ A above and gives ESC O A now. take_outgoing also has to have
  // emptied the queue, or the earlier bytes would show up here again.
  EXPECT_EQ(screen.take_outgoing(), "\x1bOA");
}

TEST(ScreenTest, CursorAddressingClearingAndColours) {
  hsqterm::Screen screen(24, 80);
  const std::string out = "garbage\x1b[2J\x1b[5;10H\x1b[31;44mRED\x1b[0m plain\x1b[1;1Htop\x1b[K";
  screen.feed(out.data(), out.size());
  // Escape sequences count rows and columns from 1 while the screen calls count from 0, so 5;10H
  // lands on row 4, column 9. Text offsets run row by row, which gives 4 * 80 + 9.
  EXPECT_EQ(screen.text(4 * 80 + 9, 9), "RED plain");
  EXPECT_EQ(screen.text(0, 8), "top     ");  // cleared before and after
  EXPECT_EQ(screen.cursor_row(), 0);
  EXPECT_EQ(screen.cursor_column(), 3);
  // RED fills columns 9 to 11 and a space follows, so column 14 is the "l" of "plain", written
  // after the colours were reset.
  const hsqterm::Cell red = screen.cell(4, 9), plain = screen.cell(4, 14);
  EXPECT_EQ(red.ch, 'R');
  EXPECT_EQ(red.foreground & 0xFF0000, red.foreground) << std::hex << red.foreground;  // a red
  EXPECT_NE(red.foreground, 0u);
  EXPECT_EQ(red.background & 0x0000FF, red.background) << std::hex << red.background;  // a blue
  EXPECT_NE(red.background, 0u);
  EXPECT_NE(plain.foreground, red.foreground);
  // The offset is two cells before the end of the 1920-cell screen, so a request for 10 characters
  // yields 2.
  EXPECT_EQ(screen.text(24 * 80 - 2, 10).size(), 2u);  // stops at the screen's end
  EXPECT_EQ(screen.text(24 * 80, 1), "");
  // A cursor report is answered to the host.
  const std::string dsr = "\x1b[6n";
  screen.feed(dsr.data(), dsr.size());
  // The cursor is at row 0, column 3 after "top", and the report counts from 1, hence 1;4.
  EXPECT_EQ(screen.take_outgoing(), "\x1b[1;4R");
}

TEST(ScreenTest, RepeatBeforeAnyCharacterEnds) {
  // Found by fuzzing: a repeat request as the host's first output (also after a character-set
  // change) made the screen library loop for ever.
  for (const std::string out : {"\x1b[b", "\x1b[5b", "\x1b(0\x1b[b", "\x9b" "b"}) {
    hsqterm::Screen screen(24, 80);
    screen.feed(out.data(), out.size());
    EXPECT_EQ(screen.text(0, 80), std::string(80, ' ')) << out;
    EXPECT_EQ(screen.cursor_row(), 0);
  }
  // A screen that was fed nothing gives the baseline: cursor at home, all blanks and nothing
  // waiting for the host.
  hsqterm::Screen fresh(24, 80);
  EXPECT_EQ(fresh.cursor_row(), 0);
  EXPECT_EQ(fresh.cursor_column(), 0);
  EXPECT_EQ(fresh.text(0, 24 * 80), std::string(24 * 80, ' '));
  EXPECT_EQ(fresh.take_outgoing(), "");
}

TEST(ScreenTest, ScrollsAtTheBottom) {
  hsqterm::Screen screen(3, 10);
  const std::string out = "one\r\ntwo\r\nthree\r\nfour";
  screen.feed(out.data(), out.size());
  // Four lines on three rows push "one" off the top. Each remaining row is padded with blanks to
  // 10 columns, giving 30 characters.
  EXPECT_EQ(screen.text(0, 30), std::string("two       three     four      "));
}

}  // namespace
