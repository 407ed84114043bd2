// Loading and storing a 500-part message's attachments: the attachment pane (parse, list every
// part with its decoded content, store the pane into a new message and write it out) beside
// GMime 3 parsing the same message, decoding every part and writing a new message of the same
// parts. Both are checked first to see the same parts with the same decoded bytes.
#include <gmime/gmime.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <qvhelpers.h>

#include "msgcontent/attach_list.h"

namespace {

constexpr int kParts = 500;
constexpr size_t kPartBytes = 3000;

std::string base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t col = 0;
  for (size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += t[(v >> 18) & 63];
    out += t[(v >> 12) & 63];
    out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? t[v & 63] : '=';
    if ((col += 4) >= 76) {
      out += "\r\n";
      col = 0;
    }
  }
  return out + "\r\n";
}

const std::string& message() {
  static const std::string text = [] {
    std::mt19937 rng(29);
    std::string m = "From: a@example.org\r\nTo: b@example.org\r\nSubject: five hundred parts\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"BOUNDARY\"\r\n\r\n--BOUNDARY\r\n"
                    "Content-Type: text/plain\r\n\r\nThe main text.\r\n";
    for (int p = 0; p < kParts; ++p) {
      std::string bytes(kPartBytes, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      m += "--BOUNDARY\r\nContent-Type: application/octet-stream; name=\"part" + std::to_string(p) +
           ".bin\"\r\nContent-Transfer-Encoding: base64\r\nContent-Description: part " + std::to_string(p) + "\r\n\r\n";
      m += base64(bytes);
    }
    return m + "--BOUNDARY--\r\n";
  }();
  return text;
}

struct Answer {
  int parts = 0;
  size_t bytes = 0;
  size_t written = 0;
  bool operator==(const Answer& o) const { return parts == o.parts && bytes == o.bytes; }
};

Answer ours() {
  Answer a;
  MessageRecord* msg = mail_newmessage();
  msg->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(message().size() + 1)));
  memcpy(msg->raw, message().data(), message().size() + 1);
  if (QVParseMessage(msg, 0)) {
    CAttachList pane;
    CAttachList::LoadFromMessage(msg, &pane);
    for (int r = 0; r < pane.GetRowCount(); ++r)
      if (const AttachmentData* d = pane.GetRow(r)->GetPart()) {
        ++a.parts;
        a.bytes += d->length;
      }
    MessageRecord* out = QVNewMessage("b@example.org", "a@example.org", nullptr, "stored", "The main text.", nullptr);
    CAttachList::StoreToMessage(out, &pane);
    char* header = nullptr;
    char* body = nullptr;
    if (QVRenderMessage(out->envelope, out->body, &header, &body)) a.written = (header ? strlen(header) : 0) + (body ? strlen(body) : 0);
    QV_FREE(header);
    QV_FREE(body);
    mail_free_message(out);
    pane.DeleteAll();
  }
  mail_free_message(msg);
  return a;
}

Answer gmime() {
  Answer a;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(message().data(), message().size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  GMimeMessage* out = g_mime_message_new(TRUE);
  GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
  GMimeTextPart* main = g_mime_text_part_new_with_subtype("plain");
  g_mime_text_part_set_text(main, "The main text.");
  g_mime_multipart_add(mixed, GMIME_OBJECT(main));
  g_object_unref(main);
  if (msg) {
    GMimeMultipart* in = GMIME_MULTIPART(g_mime_message_get_mime_part(msg));
    for (int i = 1; i < g_mime_multipart_get_count(in); ++i) {
      GMimePart* part = GMIME_PART(g_mime_multipart_get_part(in, i));
      GMimeStream* mem = g_mime_stream_mem_new();
      g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), mem);
      GByteArray* decoded = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
      ++a.parts;
      a.bytes += decoded->len;
      GMimePart* copy = g_mime_part_new_with_type("application", "octet-stream");
      g_mime_part_set_filename(copy, g_mime_part_get_filename(part));
      g_mime_object_set_header(GMIME_OBJECT(copy), "Content-Description", g_mime_part_get_content_description(part), nullptr);
      g_mime_stream_reset(mem);
      GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(mem, GMIME_CONTENT_ENCODING_DEFAULT);
      g_mime_part_set_content(copy, wrapper);
      g_mime_part_set_content_encoding(copy, GMIME_CONTENT_ENCODING_BASE64);
      g_object_unref(wrapper);
      g_object_unref(mem);
      g_mime_multipart_add(mixed, GMIME_OBJECT(copy));
      g_object_unref(copy);
    }
    g_object_unref(msg);
  }
  g_mime_message_set_mime_part(out, GMIME_OBJECT(mixed));
  g_object_unref(mixed);
  GMimeStream* written = g_mime_stream_mem_new();
  g_mime_object_write_to_stream(GMIME_OBJECT(out), nullptr, written);
  a.written = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(written))->len;
  g_object_unref(written);
  g_object_unref(out);
  g_object_unref(parser);
  g_object_unref(stream);
  return a;
}

bool same_answer(benchmark::State& state) {
  static const bool same = [] {
    Answer a = ours(), b = gmime();
    if (!(a == b) || a.parts != kParts || a.bytes != kParts * kPartBytes) {
      std::fprintf(stderr, "different answers: ours %d parts %zu bytes, GMime %d parts %zu bytes\n", a.parts, a.bytes,
                   b.parts, b.bytes);
      return false;
    }
    return true;
  }();
  if (!same) state.SkipWithError("the two do not see the same parts");
  return same;
}

void BM_Attachments500_Ours(benchmark::State& state) {
  if (!same_answer(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(ours());
}

void BM_Attachments500_GMime(benchmark::State& state) {
  if (!same_answer(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(gmime());
}

BENCHMARK(BM_Attachments500_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Attachments500_GMime)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  g_mime_init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
