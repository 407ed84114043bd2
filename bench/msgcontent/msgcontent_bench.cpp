// Reading MIME trees: the message content services (qvheaders' parse, the main-part rule, the
// body text and quoted-printable decoding in place) beside GMime 3 constructing and walking the
// same messages to their decoded main text. Uuencoding: our file coder beside sharutils'
// uuencode and uudecode on the same file (one process per 50 MB, so its start is noise; the
// decoders in turn in every iteration). Each
// pair is checked to give the same answer: each side's encoded text decodes to the source
// through the other side, and both decoders give the source's bytes.
#include <gmime/gmime.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <qvhelpers.h>

#include "alternating.h"
#include "msgcontent/msgcontent.h"

namespace {

size_t g_uu_mb = 50;

std::string qp_line(unsigned n) {
  std::string s = "Caf=E9 cr=E8me number " + std::to_string(n) + " =3D soft break here =\n continues.\n";
  return s;
}

std::vector<std::string> make_corpus(size_t count) {
  std::vector<std::string> out;
  for (size_t n = 0; n < count; ++n) {
    std::string id = std::to_string(n);
    std::string m = "From: Sender " + id + " <s" + id + "@x.org>\nTo: bob@y.org, \"Lee, Ann\" <ann@z.org>\n";
    m += "Subject: message " + id + "\nDate: Tue, 05 Nov 1996 13:07:00 +0100\nMessage-ID: <" + id + "@x.org>\n";
    m += "MIME-Version: 1.0\n";
    switch (n % 4) {
      case 0:
        m += "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n";
        for (int i = 0; i < 20; ++i) m += qp_line(static_cast<unsigned>(i));
        break;
      case 1:
        m += "Content-Type: multipart/alternative; boundary=\"a" + id + "\"\n\n--a" + id +
             "\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n";
        for (int i = 0; i < 10; ++i) m += qp_line(static_cast<unsigned>(i));
        m += "--a" + id + "\nContent-Type: text/html\n\n<p>html text</p>\n--a" + id + "--\n";
        break;
      case 2:
        m += "Content-Type: multipart/mixed; boundary=\"m" + id + "\"\n\n--m" + id +
             "\nContent-Type: multipart/alternative; boundary=\"a" + id + "\"\n\n--a" + id +
             "\nContent-Type: text/plain\n\nplain part of mixed\n--a" + id + "\nContent-Type: text/html\n\n<b>x</b>\n--a" +
             id + "--\n--m" + id + "\nContent-Type: application/octet-stream; name=\"d.bin\"\nContent-Transfer-Encoding: base64\n\n";
        for (int i = 0; i < 40; ++i) m += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5\n";
        m += "--m" + id + "--\n";
        break;
      default:
        m += "Content-Type: text/plain; charset=us-ascii\n\n";
        for (int i = 0; i < 30; ++i) m += "A plain line of text, number " + std::to_string(i) + ".\n";
        break;
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::string dir();

const std::vector<std::string>& corpus() {
  static std::vector<std::string> c = make_corpus(10000);
  return c;
}

std::string main_text_of(MessageRecord* msg, bool parse) {
  std::string out;
  if ((!parse || QVParseMessage(msg, 0)) && MsgGetMainPart(msg)) {
    MsgDecodeQuotedPrintableBody(msg);
    DWORD n = 0;
    char* body = MsgGetBodyText(msg, &n, FALSE);
    if (body) out.assign(body, n);
    QV_FREE(body);
  }
  mail_free_message(msg);
  return out;
}

// Ours: the main text of one message, decoded when it is quoted-printable.
std::string ours_main_text(const std::string& text) {
  MessageRecord* msg = mail_newmessage();
  msg->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(text.size() + 1)));
  memcpy(msg->raw, text.c_str(), text.size() + 1);
  return main_text_of(msg, true);
}

// Ours from a message file: MsgLoadFromFile reads and parses it.
std::string ours_main_text_of_file(const std::string& path) {
  MessageRecord* msg = MsgLoadFromFile(path.c_str());
  return msg ? main_text_of(msg, false) : std::string();
}

std::string gmime_main_text_of(GMimeStream* stream);

// GMime: construct the message, take the main part by the same rule, decode its content.
std::string gmime_main_text(const std::string& text) {
  return gmime_main_text_of(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
}

std::string gmime_main_text_of_file(const std::string& path) {
  GMimeStream* stream = g_mime_stream_fs_open(path.c_str(), O_RDONLY, 0, nullptr);
  return stream ? gmime_main_text_of(stream) : std::string();
}

std::string gmime_main_text_of(GMimeStream* stream) {
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  std::string out;
  if (msg) {
    GMimeObject* part = g_mime_message_get_mime_part(msg);
    if (part && GMIME_IS_MULTIPART(part)) {
      part = g_mime_multipart_get_count(GMIME_MULTIPART(part)) ? g_mime_multipart_get_part(GMIME_MULTIPART(part), 0) : nullptr;
      if (part && GMIME_IS_MULTIPART(part) &&
          g_ascii_strcasecmp(g_mime_content_type_get_media_subtype(g_mime_object_get_content_type(part)), "alternative") == 0)
        part = g_mime_multipart_get_count(GMIME_MULTIPART(part)) ? g_mime_multipart_get_part(GMIME_MULTIPART(part), 0) : nullptr;
    }
    if (part && GMIME_IS_PART(part)) {
      GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(part));
      if (w) {
        GMimeStream* mem = g_mime_stream_mem_new();
        g_mime_data_wrapper_write_to_stream(w, mem);
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
        out.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
        g_object_unref(mem);
      }
    }
    g_object_unref(msg);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return out;
}

bool same_answers() {
  for (size_t i = 0; i < 8; ++i) {
    std::string a = ours_main_text(corpus()[i]), b = gmime_main_text(corpus()[i]);
    // GMime keeps the line end before a boundary out of the content as we do; compare exactly.
    if (a != b) {
      fprintf(stderr, "message %zu differs:\n--ours--\n%s\n--gmime--\n%s\n", i, a.c_str(), b.c_str());
      return false;
    }
  }
  return true;
}

void BM_MimeTrees_Ours(benchmark::State& state) {
  if (!same_answers()) {
    state.SkipWithError("answers differ");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& m : corpus()) {
      std::string t = ours_main_text(m);
      benchmark::DoNotOptimize(t);
      bytes += m.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_MimeTrees_GMime(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& m : corpus()) {
      std::string t = gmime_main_text(m);
      benchmark::DoNotOptimize(t);
      bytes += m.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// ---- uuencoding ----

std::string dir() {
  static std::string d = [] {
    char templ[] = "/tmp/uubench-XXXXXX";
    return std::string(mkdtemp(templ));
  }();
  return d;
}

std::string read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string& source_file() {
  static std::string path = [] {
    std::string p = dir() + "/data.bin";
    std::mt19937 gen(11);
    std::string data(g_uu_mb << 20, '\0');
    for (char& c : data) c = static_cast<char>(gen() & 0xFF);
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }();
  return path;
}

void BM_Uuencode_Ours(benchmark::State& state) {
  std::string out = dir() + "/ours.uue";
  const std::string& src = source_file();  // made before the timing starts
  // The same data back through sharutils first.
  if (UuencodeFile(src.c_str(), out.c_str()) != 0 ||
      std::system(("uudecode -o '" + dir() + "/check.bin' '" + out + "'").c_str()) != 0 ||
      read_file(dir() + "/check.bin") != read_file(src)) {
    state.SkipWithError("encoded data does not decode to the source");
    return;
  }
  for (auto _ : state) UuencodeFile(src.c_str(), out.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (g_uu_mb << 20)));
}

void BM_Uuencode_Sharutils(benchmark::State& state) {
  source_file();
  std::string cmd = "uuencode '" + source_file() + "' data.bin > '" + dir() + "/sh.uue'";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("uuencode failed");
  // sharutils' text must decode to the source through ours too.
  char name[64];
  LONG status = 0;
  const std::string back = dir() + "/sh-check.bin";
  if (UudecodeFile((dir() + "/sh.uue").c_str(), back.c_str(), name, &status) != 0 || read_file(back) != read_file(source_file()))
    state.SkipWithError("sharutils' text does not decode to the source");
  std::remove(back.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (g_uu_mb << 20)));
}

// Our decoder and sharutils' uudecode (a process, whose start is noise beside 50 MB) on the
// same sharutils-encoded file, both in every iteration and in turn first, each timed on its
// own: the page cache and the other loads of the machine meet both alike. The counters are the
// medians of each side's turns in milliseconds; both sides' files are checked to hold the
// source's bytes.
void BM_UudecodeInTurn(benchmark::State& state) {
  std::string in = dir() + "/sh.uue", ours_out = dir() + "/ours.out", sh_out = dir() + "/sh.out";
  if (std::system(("uuencode '" + source_file() + "' data.bin > '" + in + "'").c_str()) != 0) {
    state.SkipWithError("uuencode failed");
    return;
  }
  const std::string cmd = "uudecode -o '" + sh_out + "' '" + in + "'";
  char name[64];
  LONG status = 0;
  bool ok = true;
  const auto ours = [&] {
    status = 0;
    ok = UudecodeFile(in.c_str(), ours_out.c_str(), name, &status) == 0 && ok;
  };
  const auto sharutils = [&] { ok = std::system(cmd.c_str()) == 0 && ok; };
  bench_pairs::Alternate(state, "ours_ms", "sharutils_ms", ours, sharutils);
  state.counters["ours_ms"] = state.counters["ours_ms"] / 1000;
  state.counters["sharutils_ms"] = state.counters["sharutils_ms"] / 1000;
  const std::string source = read_file(source_file());
  if (!ok || read_file(ours_out) != source || read_file(sh_out) != source) {
    state.SkipWithError("a decoder failed or gave other bytes");
    return;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * (g_uu_mb << 20)));
}

// The corpus as 10,000 message files.
const std::vector<std::string>& corpus_files() {
  static std::vector<std::string> files = [] {
    std::vector<std::string> out;
    std::string d = dir() + "/corpus";
    std::system(("mkdir -p '" + d + "'").c_str());
    for (size_t i = 0; i < corpus().size(); ++i) {
      out.push_back(d + "/" + std::to_string(i) + ".eml");
      std::ofstream(out.back(), std::ios::binary) << corpus()[i];
    }
    return out;
  }();
  return files;
}

// The first eight files give the same main text both ways.
bool same_first_main_texts(const std::vector<std::string>& files) {
  for (size_t i = 0; i < 8; ++i)
    if (ours_main_text_of_file(files[i]) != gmime_main_text_of_file(files[i])) return false;
  return true;
}

void BM_MimeTreesFromFiles_Ours(benchmark::State& state) {
  const auto& files = corpus_files();
  if (!same_first_main_texts(files)) {
    state.SkipWithError("answers differ");
    return;
  }
  for (auto _ : state)
    for (const std::string& f : files) {
      std::string t = ours_main_text_of_file(f);
      benchmark::DoNotOptimize(t);
    }
}

void BM_MimeTreesFromFiles_GMime(benchmark::State& state) {
  const auto& files = corpus_files();
  for (auto _ : state)
    for (const std::string& f : files) {
      std::string t = gmime_main_text_of_file(f);
      benchmark::DoNotOptimize(t);
    }
}

// Both in turn on the same eighth of the files an iteration (about 80 ms a side), which goes
// first alternating: timed apart, the two met different moments of the machine (0.96 of each
// other quiet, 1.27 loaded, in one pair of runs). Counters per whole corpus.
void BM_MimeTreesFromFilesInTurn(benchmark::State& state) {
  const auto& files = corpus_files();
  if (!same_first_main_texts(files)) {
    state.SkipWithError("answers differ");
    return;
  }
  bench_pairs::TurnSlices slices(files.size(), files.size() / 8);
  auto side = [&](std::string (*main_text)(const std::string&)) {
    return slices.TakeNext([&](size_t i) {
      std::string t = main_text(files[i]);
      benchmark::DoNotOptimize(t);
      return true;
    });
  };
  bench_pairs::AlternateChecked<std::milli>(
      state, "ours", "gmime", "ms", 1.0 / 8, [&] { return side(ours_main_text_of_file); },
      [&] { return side(gmime_main_text_of_file); }, "", "");
}

BENCHMARK(BM_MimeTreesFromFiles_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MimeTreesFromFiles_GMime)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MimeTreesFromFilesInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(41);
BENCHMARK(BM_MimeTrees_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MimeTrees_GMime)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Uuencode_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Uuencode_Sharutils)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UudecodeInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], "--uu_mb=", 8) == 0) g_uu_mb = static_cast<size_t>(atoi(argv[i] + 8));
  g_mime_init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::system(("rm -rf '" + dir() + "'").c_str());
  return 0;
}
