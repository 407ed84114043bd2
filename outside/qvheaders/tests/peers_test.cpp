// QVHEADERS against its peers: a corpus made by Python's email package, formail and mutt
// (each run here, into the test's own folder) parsed by us and by GMime, part by part with
// exact offsets; and files our writer writes, read back by Python's email and by GMime.
#include "gmime_oracle.h"
#include "qvheaders.h"

#include <platform/test_support.h>
#include <qvhelpers.h>

#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Compares the parser and the writer with independent mail programs. For parsing, Python, formail
// or mutt put .eml files into the fixture's folder, and compare_with_gmime reads each one, parses
// it with both parsers, flattens our tree with our_leaves and compares leaves, subject and
// recipients. For writing, build_message makes one message, which is written to disk and read back
// by GMime, by a Python script that prints tab-separated facts, and by our own parser. Our side
// holds header text in Windows-1252 and GMime gives UTF-8, so the two iconv helpers stand between
// them.
std::string read_file(const fs::path& p) {
  // Binary mode keeps CR LF pairs as they are, which the byte offsets compared later depend on. A
  // file that cannot be opened gives an empty string.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces an existing file. The stream closes on return, so the bytes are on file before a
// program started next reads them.
void write_file(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

// The shell's own lookup exits with 0 when it finds the program. The name goes in unquoted, so
// pass plain program names only.
bool have(const char* program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// std::system returns a wait status, not the exit code: exit code 1 arrives as 256 on Linux. A
// command ended by a signal gives -1, so it cannot pass for success. The text goes through the
// shell, so callers quote their paths.
int run(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string cp1252_to_utf8(const std::string& in) {
  iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
  // iconv advances the pointers it is given and wants non-const input, hence the copy. Four bytes
  // per input byte are ample, since a Windows-1252 character takes at most three in UTF-8.
  std::string src = in, out(in.size() * 4 + 4, '\0');
  char* ip = src.data();
  size_t il = src.size();
  char* op = out.data();
  size_t ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // ol now holds the unused room. For the single byte E9 the buffer has 8 bytes, C3 A9 takes two,
  // ol is 6 and the result is cut to 2.
  out.resize(out.size() - ol);
  return out;
}

std::string utf8_to_cp1252(const std::string& in) {
  // TRANSLIT lets iconv put a near equivalent where the code page lacks a character, instead of
  // stopping there.
  iconv_t cd = iconv_open("WINDOWS-1252//TRANSLIT", "UTF-8");
  std::string src = in, out(in.size() * 4 + 4, '\0');
  char* ip = src.data();
  size_t il = src.size();
  char* op = out.data();
  size_t ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

// Returns a record that the caller must release with mail_free_message. The text is copied by
// length, so zero bytes inside it survive. A failed parse is reported with EXPECT because ASSERT
// cannot be used in a function that returns a value, so the record comes back even then.
MessageRecord* parse_ours(const std::string& text) {
  MessageRecord* m = mail_newmessage();
  m->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(text.size() + 1)));
  std::memcpy(m->raw, text.data(), text.size());
  EXPECT_TRUE(QVParseMessage(m, 0));
  return m;
}

// A part without children, in a form that can be set beside GMime's. The offsets count bytes in
// the raw message, and end is one past the last byte.
struct OurLeaf {
  std::string type, subtype;
  long start, end;
};

// Collects leaves depth first, in the order they stand in the message, which lets the comparison
// pair them by index. A multipart with a boundary but no parts adds nothing, while one with
// neither parts nor boundary counts as a leaf. An embedded message is not entered and stays one
// leaf. Parts nested deeper than 64 levels are dropped.
void our_leaves(const BodyPart* p, std::vector<OurLeaf>& out, int depth) {
  if (!p || depth > 64) return;
  if (p->type == QVTYPE_MULTIPART && (p->contents || QVFindParameter("boundary", p->parameters))) {
    for (const BodyPart* c = static_cast<const BodyPart*>(p->contents); c; c = c->next) our_leaves(c, out, depth + 1);
    return;
  }
  // Indexed by the numeric type code, so the order must follow the codes. A code of 8 or more
  // falls back to the last name.
  static const char* names[] = {"text", "multipart", "message", "application", "audio", "image", "video", "unknown"};
  // A missing subtype counts as plain whatever the type is. Lower-casing keeps the spelling in the
  // header from deciding the comparison.
  std::string sub = p->subtype ? p->subtype : "plain";
  for (char& c : sub) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  out.push_back({names[p->type < 8 ? p->type : 7], sub, static_cast<long>(p->offset),
                 static_cast<long>(p->offset + p->size)});
}

// Python corpus: messages of every shape the callers meet, LF and CR LF.
const char kPythonCorpus[] = R"PY(
import os, sys
from email import policy
from email.message import EmailMessage, Message
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.application import MIMEApplication
from email.mime.message import MIMEMessage
out = sys.argv[1]
msgs = []
m = EmailMessage()
m['From'] = 'Ann Lee <ann@x.org>'
m['To'] = 'bob@y.org, "Lee, Carl" <carl@z.org>'
m['Subject'] = 'Grüße aus Köln – ein langer Betreff, der gefaltet werden muss, weil er lang ist'
m.set_content('Hallo Welt äöü\n' * 3)
msgs.append(m)
m = EmailMessage()
m['From'] = 'a@x.org'; m['To'] = 'Team: b@y.org, c@z.org;'; m['Subject'] = 'alt and attachments'
m.set_content('plain text\n')
m.add_alternative('<p>html</p>\n', subtype='html')
m.add_attachment(bytes(range(256)) * 4, maintype='application', subtype='octet-stream', filename='données.bin')
m.add_attachment('tab\tseparated\n', subtype='csv', filename='t.csv')
msgs.append(m)
inner = EmailMessage(); inner['Subject'] = 'inner'; inner['From'] = 'i@x.org'; inner.set_content('inner body\n')
m = MIMEMultipart('mixed'); m['From'] = 'a@x.org'; m['To'] = 'undisclosed-recipients:;'; m['Subject'] = 'nested'
rel = MIMEMultipart('related'); rel.attach(MIMEText('<img src="cid:x">', 'html')); img = MIMEApplication(b'GIF89a' + bytes(50), 'octet-stream'); img['Content-ID'] = '<x>'; rel.attach(img)
m.attach(rel); m.attach(MIMEMessage(inner)); m.attach(MIMEText('caf\xe9 cr\xe8me\n', 'plain', 'iso-8859-1'))
msgs.append(m)
m = Message()
m['From'] = 'Fax User <@Fax:5551234@fax.y.org>'
m['To'] = '<@news:comp.mail.misc@news.example>, <@Fax,@relay.x:ann@b.example>'
m['Subject'] = 'routes'
m['X-Face'] = '"&ktsy,F3V+}yW7!_D(0=<ksgz`/S$eqm\' x,B`J0.h>Mq`y_^E+u\' 8J{!OiR_+,Ha3GNOd;G5#>R' * 3
m['X-Parhelion-Routing'] = 'slip.rsl 12 34 ' + 'x' * 90 + ' tail'
m.set_payload('body\n')
msgs.append(m)
for i, m in enumerate(msgs):
    for pol, tag in ((policy.default, 'lf'), (policy.SMTP, 'crlf')):
        with open(os.path.join(out, 'py%d_%s.eml' % (i, tag)), 'wb') as f:
            f.write(m.as_bytes(policy=pol))
raw = {
 'broken_close.eml': b'Content-Type: multipart/mixed; boundary="b1"\n\n--b1\n\nfirst\n--b1\nContent-Type: text/plain\n\nno close delimiter\n',
 'broken_nested.eml': b'Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: multipart/alternative; boundary=i\n\n--i\n\nin one\n--o\n\nafter\n--o--\n',
 'eightbit_headers.eml': b'From: J\xf6rg <j@x.de>\nSubject: =?utf-8?q?encoded?= and raw \xe9\nTo: a@x.org\n\nbody\n',
 'lf_only_nohdr_parts.eml': b'Content-Type: multipart/mixed; boundary=z\n\npre\n--z\n\n\n--z\nContent-Type: text/plain\n\n\n\n--z--\n',
}
for name, data in raw.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
)PY";

// Reads files back and prints one line per fact: subject, to, attachment hashes, body text.
const char kPythonReader[] = R"PY(
import sys, hashlib
from email import policy
from email.parser import BytesParser
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        m = BytesParser(policy=policy.default).parse(f)
    print('FILE\t' + path)
    print('DEFECTS\t%d' % len(m.defects))
    print('SUBJECT\t' + m['subject'].encode('utf-8').hex())
    for a in m['to'].addresses:
        print('TO\t' + a.addr_spec)
    for part in m.walk():
        if part.is_multipart():
            continue
        data = part.get_payload(decode=True) or b''
        print('PART\t%s\t%s\t%s' % (part.get_content_type(), part.get_filename() or '', hashlib.sha256(data).hexdigest()))
)PY";

// GoogleTest builds a new fixture for each test. The .eml counts in the tests rely on dir_ holding
// no such files at the start.
class Peers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(root_.path()) / "corpus";
    fs::create_directories(dir_);
  }
  platform::testing::TempDriveRoot root_;
  fs::path dir_;
};

// Returns void because the ASSERT macros need it. A failed ASSERT ends the comparison of this one
// file, and the calling loop goes on to the next.
void compare_with_gmime(const fs::path& file) {
  SCOPED_TRACE(file.filename().string());
  std::string text = read_file(file);
  oracle::Message g = oracle::parse(text, false);
  ASSERT_TRUE(g.ok);
  MessageRecord* m = parse_ours(text);
  std::vector<OurLeaf> ours;
  our_leaves(m->body, ours, 0);
  // The leaves are paired by index below, so a different count must stop here.
  ASSERT_EQ(ours.size(), g.leaves.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ours[i].type, g.leaves[i].type);
    EXPECT_EQ(ours[i].subtype, g.leaves[i].subtype);
    // A negative start means there is no offset from GMime to compare. Embedded messages are
    // checked by type and subtype only.
    if (g.leaves[i].start >= 0 && ours[i].type != "message") {
      EXPECT_EQ(ours[i].start, g.leaves[i].start);
      // GMime keeps the line break before a delimiter in its bound; we end before it.
      long gend = g.leaves[i].end;
      while (gend > ours[i].end && (text[gend - 1] == '\n' || text[gend - 1] == '\r') && gend - 1 >= ours[i].end) --gend;
      // With CR LF before a delimiter, our end may be 100 and GMime's 102; the loop steps back to
      // 100 and stops, as it never goes below our end. Any other byte in the gap stops it early
      // and the check fails.
      EXPECT_EQ(ours[i].end, gend);
    }
  }
  // Header fields: every one of GMime's is ours, as envelope field, MIME field or extra.
  size_t extras = 0;
  for (ParamNode* p = m->envelope->extra; p; p = p->next) ++extras;
  // Only an upper bound, since fields stored in the envelope or the MIME data do not appear in the
  // extra list.
  EXPECT_LE(extras, g.header_names.size());
  // The subjects always compare: GMime's (UTF-8) taken to the code page as ours is (characters
  // outside it transliterated or '?'), then both back to UTF-8. An encoded word left
  // undecoded differs from GMime's decoded text.
  std::string subject = cp1252_to_utf8(m->envelope->subject ? m->envelope->subject : "");
  EXPECT_EQ(subject, cp1252_to_utf8(utf8_to_cp1252(g.subject)));
  // Entries flagged as errors are left out, and a mailbox without a host stands alone without an
  // @. Routes are not part of this comparison.
  std::vector<std::string> to;
  for (AddressNode* a = m->envelope->to; a; a = a->next)
    if (!a->error) to.push_back(std::string(a->mailbox) + (a->host ? std::string("@") + a->host : ""));
  EXPECT_EQ(to, g.to);
  mail_free_message(m);
}

TEST_F(Peers, PythonCorpusParsesLikeGmime) {
  if (!have("python3")) GTEST_SKIP() << "python3 missing";
  write_file(dir_ / "make.py", kPythonCorpus);
  ASSERT_EQ(run("python3 '" + (dir_ / "make.py").string() + "' '" + dir_.string() + "'"), 0);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    // The generating script lies in the same folder and must not be parsed as mail.
    if (e.path().extension() != ".eml") continue;
    ++files;
    compare_with_gmime(e.path());
  }
  // Four messages, each with LF and with CR LF, plus four raw files make twelve.
  EXPECT_GE(files, 12);
}

TEST_F(Peers, FormailAndMuttMessagesParseLikeGmime) {
  // Counts the files each installed tool should have left, so that the final check notices one
  // that is missing or extra.
  int made = 0;
  if (have("formail")) {
    write_file(dir_ / "base.txt", "From: a@x.org\nSubject: base\n\nbody text\n");
    std::string face(300, 'F');
    // Puts spaces at 60, 121, 182 and 243, which leaves runs of 60 characters and a last one of
    // 56.
    for (size_t i = 60; i < face.size(); i += 61) face[i] = ' ';
    // With -I formail replaces a field of the same name, so the encoded subject takes the place of
    // "base"; -A adds the field.
    std::string cmd = "formail -I 'To: Team: b@y.org, <@Fax:555@fax.y.org>;' -A 'X-Face: " + face +
                      "' -I 'Subject: =?iso-8859-1?q?K=F6ln?=' < '" + (dir_ / "base.txt").string() + "' > '" +
                      (dir_ / "formail1.eml").string() + "'";
    ASSERT_EQ(run(cmd), 0);
    // formail splits an mbox into its messages.
    write_file(dir_ / "box.mbox",
               "From a@x.org Mon Jan  1 00:00:00 2024\nFrom: a@x.org\nTo: b@y.org\nSubject: one\n\nfirst\n\n"
               "From c@x.org Mon Jan  1 00:00:00 2024\nFrom: c@x.org\nTo: d@y.org\nSubject: two\n\nsecond\n");
    // The single quotes keep $FILENO from the outer shell. formail sets it anew for each message,
    // so the inner shell writes two separate files.
    ASSERT_EQ(run("cd '" + dir_.string() + "' && formail -ds sh -c 'cat > formail_split_$FILENO.eml' < box.mbox"), 0);
    made += 3;
  }
  if (have("mutt")) {
    fs::path home = dir_ / "home";
    fs::create_directories(home);
    // Takes the place of sendmail: mutt pipes the finished message into it and it lands in
    // $OUTFILE, so nothing is sent.
    write_file(home / "catout.sh", "#!/bin/sh\ncat > \"$OUTFILE\"\n");
    // mutt runs the script as a program, so it needs the execute bit.
    fs::permissions(home / "catout.sh", fs::perms::owner_all);
    write_file(home / "muttrc", "set sendmail=\"" + (home / "catout.sh").string() +
                                    "\"\nset from=\"Ann <ann@x.org>\"\nset use_from=yes\nset send_charset=utf-8\n"
                                    "set charset=utf-8\nset copy=no\n");
    write_file(home / "body.txt", "Grüße\n");
    // The length is given because the data starts with a zero byte, which would otherwise end the
    // string at once: three control bytes, six letters and FF make 10.
    write_file(home / "data.bin", std::string("\0\1\2binary\xff", 10));
    // HOME, -n and -F keep the user's and the system's mutt settings out of the run. The -- ends
    // the list of attachments, so the address after it is not taken for a file.
    std::string cmd = "cd '" + home.string() + "' && HOME='" + home.string() + "' OUTFILE='" +
                      (dir_ / "mutt1.eml").string() + "' mutt -n -F muttrc -s 'mutt test' -a data.bin -- " +
                      "'Bob <bob@y.org>' < body.txt >/dev/null 2>&1";
    // A mutt that cannot run here is tolerated and simply does not count.
    if (run(cmd) == 0 && fs::exists(dir_ / "mutt1.eml")) ++made;
  }
  if (made == 0) GTEST_SKIP() << "neither formail nor mutt installed";
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    if (e.path().extension() != ".eml") continue;
    ++files;
    compare_with_gmime(e.path());
  }
  EXPECT_EQ(files, made);
}

// A message exercising the writer: routes, 8-bit subject and text, binary and 8-bit named
// attachments, Bcc, a long X-Face.
MessageRecord* build_message(const fs::path& dir, std::map<std::string, std::string>& attachments) {
  // The text is Windows-1252. The subject literal is split before the e because a hex escape takes
  // in every hex digit that follows, and \xDFe would be one oversized character.
  MessageRecord* m = QVNewMessage("Bob <@Fax:555@fax.y.org>, c@z.org", "Ann Lee <a@x.org>", nullptr,
                                  "Gr\xFC\xDF" "e \x96 caf\xE9", "Hallo \xE4\xF6\xFC\nline\n", nullptr);
  m->envelope->bcc = QVParseAddressList(nullptr, "hidden@x.org", nullptr, 0);
  std::string face;
  // 25 copies of 35 characters make 875, far beyond the 78 recommended for a header line, with a
  // space at the end of each copy.
  for (int i = 0; i < 25; ++i) face += "\"&ktsy,F3V+}yW7!_D(0=<ksgz`/S$eqm' ";
  QVAddHeaderField(m, "X-Face", face.c_str());
  std::string bin;
  // 7 and 256 share no factor, so each run of 256 bytes holds every byte value once, including
  // zero, CR and LF.
  for (int i = 0; i < 3000; ++i) bin += static_cast<char>(i * 7);
  write_file(dir / "photo.gif", bin);
  write_file(dir / "r\xE9sum\xE9.txt", "plain \xE9 text\n");
  // The map holds what a reader should get back, not what is on disk: binary data byte for byte,
  // but text with its LF turned into CR LF.
  attachments["photo.gif"] = bin;
  attachments["r\xE9sum\xE9.txt"] = "plain \xE9 text\r\n";
  EXPECT_NE(QVAttachFile(m, (dir / "photo.gif").c_str()), nullptr);
  EXPECT_NE(QVAttachFile(m, (dir / "r\xE9sum\xE9.txt").c_str()), nullptr);
  QVAddMessageId(m, "Test", "ann");
  return m;
}

TEST_F(Peers, WrittenFilesReadBackWithPythonAndGmime) {
  std::map<std::string, std::string> attachments;
  MessageRecord* m = build_message(dir_, attachments);
  fs::path out = dir_ / "written.eml";
  ASSERT_TRUE(QVWriteMessage(m, out.c_str()));
  std::string text = read_file(out);

  // GMime: same structure, same decoded bytes.
  oracle::Message g = oracle::parse(text, true);
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.subject, cp1252_to_utf8("Gr\xFC\xDF" "e \x96 caf\xE9"));
  // GMime lists the bare address, so the @Fax route can only be checked with our own parser
  // further down.
  EXPECT_EQ(g.to, (std::vector<std::string>{"555@fax.y.org", "c@z.org"}));
  ASSERT_EQ(g.leaves.size(), 3u);
  // Decoding undoes the transfer encoding but not the character set, so the text is still
  // Windows-1252. Its line ends are now CR LF.
  EXPECT_EQ(g.leaves[0].decoded, "Hallo \xE4\xF6\xFC\r\nline\r\n");
  EXPECT_EQ(g.leaves[1].decoded, attachments["photo.gif"]);
  EXPECT_EQ(g.leaves[2].decoded, attachments["r\xE9sum\xE9.txt"]);

  // Skipping returns from the test, so without Python the read-back with our own parser does not
  // run either.
  if (!have("python3")) GTEST_SKIP() << "python3 missing";
  write_file(dir_ / "read.py", kPythonReader);
  fs::path facts = dir_ / "facts.txt";
  ASSERT_EQ(run("python3 '" + (dir_ / "read.py").string() + "' '" + out.string() + "' > '" + facts.string() + "'"), 0);
  std::istringstream lines(read_file(facts));
  std::vector<std::string> to, parts;
  std::string subject_hex, defects;
  for (std::string line; std::getline(lines, line);) {
    size_t tab = line.find('\t');
    // Splits at the first tab only, so a PART value keeps its type, file name and hash together,
    // with their tabs. FILE lines match no key below and are ignored.
    std::string key = line.substr(0, tab), value = line.substr(tab + 1);
    if (key == "TO") to.push_back(value);
    else if (key == "SUBJECT") subject_hex = value;
    else if (key == "PART") parts.push_back(value);
    else if (key == "DEFECTS") defects = value;
  }
  // The script counts the defects recorded on the top-level message only.
  EXPECT_EQ(defects, "0");
  EXPECT_EQ(to, (std::vector<std::string>{"555@fax.y.org", "c@z.org"}));
  std::string subject = cp1252_to_utf8("Gr\xFC\xDF" "e \x96 caf\xE9"), hex;
  // The script sends the subject as hex, so the output encoding cannot alter it. Reading bytes as
  // unsigned gives c3 for the first byte of ü, where a signed char would print ffffffc3. The
  // digits are lower case, as Python writes them.
  for (unsigned char c : subject) {
    char b[3];
    std::snprintf(b, sizeof(b), "%02x", c);
    hex += b;
  }
  EXPECT_EQ(subject_hex, hex);
  ASSERT_EQ(parts.size(), 3u);
  // Ten characters of type and the tab make 11. The hashes are not compared, as GMime's decoded
  // bytes were checked above.
  EXPECT_EQ(parts[0].substr(0, 11), "text/plain\t");
  EXPECT_NE(parts[1].find("image/gif\tphoto.gif\t"), std::string::npos);
  EXPECT_NE(parts[2].find("text/plain\t" + cp1252_to_utf8("r\xE9sum\xE9.txt") + "\t"), std::string::npos) << parts[2];
  // Our own parser reads the file back with the route and every attachment intact.
  MessageRecord* back = parse_ours(text);
  EXPECT_STREQ(back->envelope->to->route, "@Fax");
  EXPECT_STREQ(back->envelope->bcc->mailbox, "hidden");
  // The first entry returned is the message text, so photo.gif is the next part and the text file
  // the one after.
  BodyPart* p = QVFirstAttachment(back);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->next, nullptr);
  AttachmentData* d = QVGetAttachmentData(back, p->next);
  ASSERT_NE(d, nullptr);
  // Built with the length because the data contains zero bytes.
  EXPECT_EQ(std::string(d->data, d->length), attachments["photo.gif"]);
  ParamNode* fname = QVFindParameter("filename", p->next->next->parameters);
  ASSERT_NE(fname, nullptr);
  EXPECT_STREQ(fname->value, "r\xE9sum\xE9.txt");
  // The caller owns both the data and the structure around it. The data goes first, since its
  // pointer is read from the structure.
  QV_FREE(d->data);
  QV_FREE(d);
  mail_free_message(back);
  mail_free_message(m);
}

}  // namespace
