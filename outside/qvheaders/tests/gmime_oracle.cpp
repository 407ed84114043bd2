#include "gmime_oracle.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace oracle {
namespace {

void init() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

std::string lower(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void flatten(InternetAddressList* list, std::vector<std::string>& out) {
  if (!list) return;
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a))
      flatten(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
    else if (INTERNET_ADDRESS_IS_MAILBOX(a))
      out.push_back(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
  }
}

void walk(GMimeObject* obj, bool decode, std::vector<Leaf>& out, int depth) {
  if (!obj || depth > 64) return;
  if (GMIME_IS_MULTIPART(obj)) {
    GMimeMultipart* mp = GMIME_MULTIPART(obj);
    int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) walk(g_mime_multipart_get_part(mp, i), decode, out, depth + 1);
    return;
  }
  Leaf leaf;
  GMimeContentType* ct = g_mime_object_get_content_type(obj);
  leaf.type = lower(g_mime_content_type_get_media_type(ct));
  leaf.subtype = lower(g_mime_content_type_get_media_subtype(ct));
  if (GMIME_IS_PART(obj)) {
    GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(obj));
    if (w) {
      GMimeStream* s = g_mime_data_wrapper_get_stream(w);
      if (s) {
        leaf.start = static_cast<long>(s->bound_start);
        leaf.end = static_cast<long>(s->bound_end);
      }
      if (decode) {
        GMimeStream* mem = g_mime_stream_mem_new();
        g_mime_data_wrapper_write_to_stream(w, mem);
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
        leaf.decoded.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
        g_object_unref(mem);
      }
    }
  }
  out.push_back(std::move(leaf));
}

}  // namespace

Message parse(const std::string& text, bool decode) {
  init();
  Message m;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_persist_stream(parser, TRUE);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  if (msg) {
    m.ok = true;
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(msg));
    int n = g_mime_header_list_get_count(headers);
    for (int i = 0; i < n; ++i) m.header_names.push_back(g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i)));
    const char* subject = g_mime_message_get_subject(msg);
    m.subject = subject ? subject : "";
    flatten(g_mime_message_get_to(msg), m.to);
    walk(g_mime_message_get_mime_part(msg), decode, m.leaves, 0);
    g_object_unref(msg);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return m;
}

size_t parse_mbox_parts(const std::string& mbox) {
  init();
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(mbox.data(), mbox.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_persist_stream(parser, TRUE);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
  size_t parts = 0;
  while (!g_mime_parser_eos(parser)) {
    GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
    if (!msg) break;
    std::vector<Leaf> leaves;
    walk(g_mime_message_get_mime_part(msg), false, leaves, 0);
    InternetAddressList* to = g_mime_message_get_to(msg);
    std::vector<std::string> addrs;
    flatten(to, addrs);
    parts += leaves.size();
    g_object_unref(msg);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return parts;
}

}  // namespace oracle
