// Uuencoding both ways against sharutils' uuencode and uudecode: an empty file, 46 bytes,
// 1 MB of random bytes, blanks and back quotes for 0, two blocks with their status offsets,
// damaged lines, begin-line names, and the 100-byte rule of attachment data.
#include "msgcontent_fixture.h"

#include <sys/stat.h>

#include <random>

using namespace mctest;

namespace {

class Uucode : public Fixture {
 protected:
  std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
  }
  std::string lf_only(const std::string& s) {
    std::string out;
    for (char c : s)
      if (c != '\r') out += c;
    return out;
  }
};

}  // namespace

TEST_F(Uucode, EmptyFileAnd46Bytes) {
  write_host(work("empty.bin"), "");
  ASSERT_EQ(0, UuencodeFile(dos("empty.bin").c_str(), dos("empty.uue").c_str()));
  EXPECT_EQ("begin 666 C:\\WORK\\empty.bin\r\n \r\nend\r\n", read_host(work("empty.uue")));
  std::string data(46, '\0');
  for (int i = 0; i < 46; ++i) data[static_cast<size_t>(i)] = static_cast<char>(i * 5);
  write_host(work("b46.bin"), data);
  ASSERT_EQ(0, UuencodeFile(dos("b46.bin").c_str(), dos("b46.uue").c_str()));
  std::string text = read_host(work("b46.uue"));
  size_t l1 = text.find("\r\n") + 2, l2 = text.find("\r\n", l1), l3 = text.find("\r\n", l2 + 2);
  std::string line1 = text.substr(l1, l2 - l1), line2 = text.substr(l2 + 2, l3 - l2 - 2);
  EXPECT_EQ('M', line1[0]);
  EXPECT_EQ(61u, line1.size());
  EXPECT_EQ('!', line2[0]);
  EXPECT_EQ(5u, line2.size());
  EXPECT_EQ(' ', line1[1]);  // the first byte, 0, is a blank
  // Read back by ourselves and by sharutils.
  char name[64];
  LONG status = 0;
  EXPECT_EQ(0, UudecodeFile(dos("b46.uue").c_str(), dos("b46.out").c_str(), name, &status));
  EXPECT_EQ(-1, status);
  EXPECT_EQ(data, read_host(work("b46.out")));
  EXPECT_STREQ("b46.bin", name);
  if (have("uudecode")) {
    ASSERT_EQ(0, run("tr -d '\\r' < '" + work("b46.uue") + "' | uudecode -o '" + work("b46.sh") + "'"));
    EXPECT_EQ(data, read_host(work("b46.sh")));
    ASSERT_EQ(0, run("tr -d '\\r' < '" + work("empty.uue") + "' | uudecode -o '" + work("empty.sh") + "'"));
    EXPECT_EQ("", read_host(work("empty.sh")));
  }
}

TEST_F(Uucode, MegabyteBothWaysWithSharutils) {
  if (!have("uuencode") || !have("uudecode")) GTEST_SKIP() << "sharutils missing";
  std::string data = random_bytes(1 << 20, 7);
  write_host(work("big.bin"), data);
  ASSERT_EQ(0, UuencodeFile(dos("big.bin").c_str(), dos("big.uue").c_str()));
  ASSERT_EQ(0, run("tr -d '\\r' < '" + work("big.uue") + "' | uudecode -o '" + work("big.sh") + "'"));
  EXPECT_EQ(data, read_host(work("big.sh")));
  // sharutils writes back quotes for 0 and LF line ends; both decode the same here.
  ASSERT_EQ(0, run("cd '" + work("") + "' && uuencode big.bin big.bin > big.sh.uue"));
  EXPECT_NE(std::string::npos, read_host(work("big.sh.uue")).find('`'));
  char name[64];
  LONG status = 0;
  EXPECT_EQ(0, UudecodeFile(dos("big.sh.uue").c_str(), dos("big.ours").c_str(), name, &status));
  EXPECT_EQ(data, read_host(work("big.ours")));
  EXPECT_STREQ("big.bin", name);
}

TEST_F(Uucode, TwoBlocksWithStatusOffsets) {
  write_host(work("one.bin"), "first block data");
  write_host(work("two.bin"), random_bytes(200, 3));
  ASSERT_EQ(0, UuencodeFile(dos("one.bin").c_str(), dos("one.uue").c_str()));
  ASSERT_EQ(0, UuencodeFile(dos("two.bin").c_str(), dos("two.uue").c_str()));
  std::string first = "Some text before.\r\n\r\n" + read_host(work("one.uue")) + "\r\nbetween\r\n";
  std::string text = first + read_host(work("two.uue")) + "trailer\r\n";
  write_host(work("both.txt"), text);
  char name[64];
  LONG status = 0;
  EXPECT_EQ(0, UudecodeFile(dos("both.txt").c_str(), dos("1.out").c_str(), name, &status));
  EXPECT_EQ(static_cast<LONG>(first.size()), status);
  EXPECT_EQ("first block data", read_host(work("1.out")));
  EXPECT_EQ(0, UudecodeFile(dos("both.txt").c_str(), dos("2.out").c_str(), name, &status));
  EXPECT_EQ(-1, status);
  EXPECT_EQ(random_bytes(200, 3), read_host(work("2.out")));
  EXPECT_STREQ("two.bin", name);
  // Nothing more after the end; a bad start offset; a missing source.
  status = static_cast<LONG>(text.size());
  EXPECT_EQ(-2, UudecodeFile(dos("both.txt").c_str(), dos("3.out").c_str(), name, &status));
  status = -5;
  EXPECT_EQ(-1, UudecodeFile(dos("both.txt").c_str(), dos("3.out").c_str(), name, &status));
  status = 0;
  EXPECT_EQ(-1, UudecodeFile(dos("none.txt").c_str(), dos("3.out").c_str(), name, &status));
  EXPECT_EQ(-1, status);
  EXPECT_EQ(-1, UuencodeFile(dos("none.bin").c_str(), dos("x.uue").c_str()));
}

TEST_F(Uucode, DamagedAndIncompleteBlocks) {
  char name[64];
  LONG status = 0;
  // A length character claiming 45 bytes on a line of 20 characters.
  write_host(work("short.uue"), "begin 644 a.bin\r\nM" + std::string(20, '!') + "\r\n \r\nend\r\n");
  EXPECT_EQ(-1, UudecodeFile(dos("short.uue").c_str(), dos("s.out").c_str(), name, &status));
  EXPECT_EQ(-1, status);
  // The data ends before the zero-length line.
  status = 0;
  write_host(work("cut.uue"), "begin 644 a.bin\r\n#86)C\r\n");
  EXPECT_EQ(-1, UudecodeFile(dos("cut.uue").c_str(), dos("c.out").c_str(), name, &status));
  EXPECT_EQ("abc", read_host(work("c.out")));
  // Lines longer than any fixed buffer are read whole.
  status = 0;
  write_host(work("long.uue"), "begin 644 a.bin\r\n#86)C" + std::string(500, 'x') + "\r\n`\r\nend\r\n");
  EXPECT_EQ(0, UudecodeFile(dos("long.uue").c_str(), dos("l.out").c_str(), name, &status));
  EXPECT_EQ("abc", read_host(work("l.out")));
}

TEST_F(Uucode, BeginLineNames) {
  struct Case {
    const char* name_in_line;
    const char* given;
  } cases[] = {
      {"C:\\DOCS\\report.html", ""}, {"C:\\DOCS\\report.htm", "report.htm"}, {"/tmp/x/notes", "notes"},
      {"..", ""},                     {".", ""},                              {"a\x01" "b.txt", ""},
      {"archive.tar.gz", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_in_line);
    write_host(work("n.uue"), std::string("begin 644 ") + c.name_in_line + "\r\n#86)C\r\n \r\nend\r\n");
    char name[64] = "junk";
    LONG status = 0;
    EXPECT_EQ(0, UudecodeFile(dos("n.uue").c_str(), dos("n.out").c_str(), name, &status));
    EXPECT_STREQ(c.given, name);
  }
}

TEST_F(Uucode, ReadOnlySourceIs444) {
  write_host(work("ro.bin"), "x");
  chmod(work("ro.bin").c_str(), 0444);
  ASSERT_EQ(0, UuencodeFile(dos("ro.bin").c_str(), dos("ro.uue").c_str()));
  EXPECT_EQ(0u, read_host(work("ro.uue")).find("begin 444 "));
  write_host(work("rw.bin"), "x");
  ASSERT_EQ(0, UuencodeFile(dos("rw.bin").c_str(), dos("rw.uue").c_str()));
  EXPECT_EQ(0u, read_host(work("rw.uue")).find("begin 666 "));
}

TEST_F(Uucode, AttachmentDataDecodesOnlyABeginInTheFirst100Bytes) {
  write_host(work("p.bin"), "payload \x01\x02");
  ASSERT_EQ(0, UuencodeFile(dos("p.bin").c_str(), dos("p.uue").c_str()));
  std::string block = read_host(work("p.uue"));
  auto make = [](const std::string& text) {
    auto* d = static_cast<AttachmentData*>(QV_MALLOC(sizeof(AttachmentData)));
    d->data = static_cast<char*>(QV_MALLOC(static_cast<LONG>(text.size() + 1)));
    memcpy(d->data, text.data(), text.size() + 1);
    d->length = static_cast<uint32_t>(text.size());
    return d;
  };
  auto release = [](AttachmentData* d) {
    QV_FREE(d->data);
    QV_FREE(d);
  };
  AttachmentData* d = make("Here it is:\r\n" + block);
  EXPECT_TRUE(DecodeUuencodedAttachment(d));
  EXPECT_EQ("payload \x01\x02", std::string(d->data, d->length));
  release(d);
  std::string late = std::string(120, 'x') + "\r\n" + block;
  d = make(late);
  EXPECT_FALSE(DecodeUuencodedAttachment(d));
  EXPECT_EQ(late, std::string(d->data, d->length));
  release(d);
  d = make("no block here, but begins with b");
  EXPECT_FALSE(DecodeUuencodedAttachment(d));
  release(d);
  // No scratch file is left behind.
  for (auto& e : std::filesystem::recursive_directory_iterator(root_.path()))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find("~uu")) << e.path();
}

namespace {

// What a line of characters decodes to, one character at a time: (c - 32) mod 64 each.
std::string decode_reference(const std::string& chars, size_t n) {
  std::string out;
  for (size_t i = 0; out.size() < n; i += 4) {
    unsigned v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 6 | ((static_cast<unsigned char>(chars[i + k]) - 32u) & 0x3Fu);
    for (int shift = 16; shift >= 0 && out.size() < n; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  }
  return out;
}

}  // namespace

// Every length from 1 to 63 bytes a line, with characters of every value but the line ends
// (control characters and bytes past 127 too, which other decoders reject and this one takes
// as (c - 32) mod 64), and characters past the line's length that are left alone.
TEST_F(Uucode, EveryCharacterValueAtEveryLineLength) {
  std::string text = "begin 644 all.bin\n", expected;
  unsigned next = 0;
  for (unsigned n = 1; n <= 63; ++n) {
    std::string chars;
    while (chars.size() < (n + 2) / 3 * 4) {
      const char c = static_cast<char>(next++ & 0xFF);
      if (c != '\r' && c != '\n') chars += c;
    }
    expected += decode_reference(chars, n);
    text += static_cast<char>(32 + n) + chars + (n % 5 == 0 ? "trailing" : "") + "\n";
  }
  text += "`\nend\n";
  write_host(work("all.uue"), text);
  char name[64];
  LONG status = 0;
  ASSERT_EQ(0, UudecodeFile(dos("all.uue").c_str(), dos("all.out").c_str(), name, &status));
  EXPECT_EQ(expected, read_host(work("all.out")));
}

// Megabytes in lines ending in LF, CR LF or a lone CR at random, with a line longer than any
// block the file is read in and a second block after them: the lines split across reads, and
// the second block's offset is counted across them.
TEST_F(Uucode, LinesAcrossReadsWithEveryLineEnd) {
  const std::string data = random_bytes(3 << 20, 5);
  write_host(work("mixed.bin"), data);
  ASSERT_EQ(0, UuencodeFile(dos("mixed.bin").c_str(), dos("mixed.uue").c_str()));
  const std::string encoded = read_host(work("mixed.uue"));
  std::mt19937 gen(9);
  const char* ends[] = {"\n", "\r\n", "\r"};
  std::string first;
  size_t line_no = 0;
  for (size_t at = 0; at < encoded.size();) {
    size_t end = encoded.find("\r\n", at);
    first += encoded.substr(at, end - at);
    if (++line_no == 1000) first += std::string(600000, 'x');  // past its length: ignored
    first += ends[gen() % 3];
    at = end + 2;
  }
  write_host(work("two.bin"), "second");
  ASSERT_EQ(0, UuencodeFile(dos("two.bin").c_str(), dos("two.uue").c_str()));
  write_host(work("mixed.txt"), first + read_host(work("two.uue")));
  char name[64];
  LONG status = 0;
  ASSERT_EQ(0, UudecodeFile(dos("mixed.txt").c_str(), dos("mixed.out").c_str(), name, &status));
  EXPECT_EQ(data, read_host(work("mixed.out")));
  EXPECT_EQ(static_cast<LONG>(first.size()), status);
  ASSERT_EQ(0, UudecodeFile(dos("mixed.txt").c_str(), dos("two.out").c_str(), name, &status));
  EXPECT_EQ("second", read_host(work("two.out")));
  EXPECT_EQ(-1, status);
}

// Files of this machine nobody here wrote (a licence text and a compressed changelog, binary),
// encoded by Python's binascii (a space for 0, as ours writes, where sharutils writes a back
// quote) with CR LF line ends, decode to their bytes.
TEST_F(Uucode, MachineFilesEncodedByPython) {
  if (!have("python3")) GTEST_SKIP() << "python3 missing";
  const char* files[] = {"/usr/share/common-licenses/GPL-3", "/usr/share/doc/adwaita-icon-theme/changelog.Debian.gz"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    if (access(file, R_OK) != 0) continue;
    const std::string script =
        "import binascii,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "o=open(sys.argv[2],'wb')\n"
        "o.write(b'begin 644 real.bin\\r\\n')\n"
        "for i in range(0,len(d),45): o.write(binascii.b2a_uu(d[i:i+45])[:-1]+b'\\r\\n')\n"
        "o.write(b' \\r\\nend\\r\\n')\n";
    write_host(work("enc.py"), script);
    ASSERT_EQ(0, run("python3 '" + work("enc.py") + "' '" + file + "' '" + work("real.uue") + "'"));
    char name[64];
    LONG status = 0;
    ASSERT_EQ(0, UudecodeFile(dos("real.uue").c_str(), dos("real.out").c_str(), name, &status));
    const std::string bytes = read_host(file);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, read_host(work("real.out")));
    EXPECT_STREQ("real.bin", name);
  }
}
