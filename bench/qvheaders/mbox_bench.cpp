// Parsing every message of a generated mbox: QVHEADERS (header block, envelope addresses,
// MIME structure by offsets) beside GMime 3 on the same bytes. Before anything is timed, every
// message is checked to give both parsers the same leaf parts and the same To addresses, GMime
// is checked to find as many parts in the whole mbox, and each huge header to give the same
// count of fields or addresses.
#include "gmime_oracle.h"
#include "qvheaders.h"

#include <qvhelpers.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Size of the generated mbox in MiB. It takes effect only if set before the first call of mbox(),
// which builds its text once and keeps it.
size_t g_mbox_mb = 20;

// Returns exactly bytes base64 characters, not that many decoded ones, broken after every 76 and
// closed by a newline: 6000 gives 78 full lines, one of 72 characters and 6079 characters in all.
// The same seed gives the same text, so runs are comparable.
std::string base64_block(size_t bytes, unsigned seed) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    // Unsigned arithmetic wraps by definition, which the generator relies on. The character is
    // picked from bits 16 to 21 because the low bits of such a generator repeat after very few
    // steps.
    seed = seed * 1103515245u + 12345u;
    out += k[(seed >> 16) & 63];
    if (i % 76 == 75) out += '\n';
  }
  return out + "\n";
}

// Messages of the shapes mail folders hold: plain, alternative, mixed with an attachment,
// many recipients, routes and folded fields.
std::string make_mbox(size_t target) {
  std::string box;
  unsigned n = 0;
  // The size is tested only between messages, so the last one is always whole and the box ends at
  // or a little past the target.
  while (box.size() < target) {
    std::string id = std::to_string(n);
    box += "From sender" + id + "@x.org Mon Jan  1 00:00:00 2024\n";
    box += "Date: Tue, 05 Nov 1996 13:07:00 +0100\nFrom: Sender " + id + " <sender" + id + "@x.org>\n";
    // Five addresses in one folded field: a plain one, a quoted name with a comma inside, a route,
    // and a group with two members. The comma and the group would trip a parser that merely splits
    // at commas.
    box += "To: Bob <bob@y.org>, \"Lee, Ann\" <ann@z.org>,\n <@Fax:555" + id + "@fax.y.org>, team: c@d.org, e@f.org;\n";
    box += "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?= message " + id + "\nMessage-ID: <" + id + "@x.org>\n";
    box += "Received: from relay.example by mx.example with SMTP id " + id + ";\n\tTue, 05 Nov 1996 13:07:00 +0100\n";
    // Three shapes in turn, with 1, 2 and 2 leaf parts. The id in each boundary keeps it unique to
    // its message.
    switch (n % 3) {
      case 0:
        box += "\n";
        for (int i = 0; i < 30; ++i) box += "A line of plain message text, number " + std::to_string(i) + ".\n";
        break;
      case 1:
        box += "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"alt" + id + "\"\n\n";
        box += "--alt" + id + "\nContent-Type: text/plain; charset=us-ascii\n\nplain text\n";
        box += "--alt" + id + "\nContent-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n<p>html=20text</p>\n";
        box += "--alt" + id + "--\n";
        break;
      default:
        box += "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"mix" + id + "\"\n\n";
        box += "--mix" + id + "\nContent-Type: text/plain\n\nsee attachment\n";
        box += "--mix" + id + "\nContent-Type: application/octet-stream; name=\"data" + id + ".bin\"\n";
        box += "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"data" + id + ".bin\"\n\n";
        box += base64_block(6000, n);
        box += "--mix" + id + "--\n";
        break;
    }
    // Ends the message with an empty line, so the next "From " line follows a newline, which is
    // what messages() searches for. The "From:" header does not match that search because of its
    // colon.
    box += "\n";
    ++n;
  }
  return box;
}

const std::string& mbox() {
  static std::string box = make_mbox(g_mbox_mb * 1024 * 1024);
  return box;
}

// Message texts of the mbox, split at "From " lines.
const std::vector<std::string_view>& messages() {
  // The views point into the static string of mbox(), which must therefore stay unchanged for as
  // long as they are used.
  static std::vector<std::string_view> list = [] {
    std::vector<std::string_view> out;
    std::string_view box = mbox();
    size_t start = 0;
    while (start < box.size()) {
      size_t next = box.find("\nFrom ", start);
      // The newline before the next "From " stays with this message, and the next one starts right
      // at its "F".
      size_t end = next == std::string_view::npos ? box.size() : next + 1;
      size_t body = box.find('\n', start) + 1;  // skip the "From " line
      out.push_back(box.substr(body, end - body));
      start = end;
    }
    return out;
  }();
  return list;
}

// Counts leaves only: a multipart adds the sum of its children and nothing for itself, so the
// mixed message with text and attachment gives 2. The siblings of p itself are not followed; the
// loop over the children does that one level down.
size_t count_parts(const BodyPart* p) {
  if (!p) return 0;
  // The type must be tested before contents is read as a list of parts, since the cast below holds
  // only for a multipart.
  if (p->type != QVTYPE_MULTIPART) return 1;
  size_t n = 0;
  for (const BodyPart* c = static_cast<const BodyPart*>(p->contents); c; c = c->next) n += count_parts(c);
  return n;
}

void BM_QvHeadersParseMbox(benchmark::State& state) {
  const auto& list = messages();
  size_t parts = 0, addresses = 0;
  for (auto _ : state) {
    // Reset on every pass, so the counters show one pass over the mbox however many iterations
    // run.
    parts = addresses = 0;
    for (std::string_view text : list) {
      MessageRecord* m = mail_newmessage();
      m->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(text.size() + 1)));
      std::memcpy(m->raw, text.data(), text.size());
      QVParseMessage(m, 0);
      parts += count_parts(m->body);
      for (AddressNode* a = m->envelope->to; a; a = a->next) ++addresses;
      mail_free_message(m);
    }
    benchmark::DoNotOptimize(parts);
  }
  // Counts the whole mbox, "From " lines included, as the GMime benchmark does, so the two rates
  // share one base.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(mbox().size()));
  state.counters["messages"] = static_cast<double>(list.size());
  state.counters["parts"] = static_cast<double>(parts);
  state.counters["to_addresses"] = static_cast<double>(addresses);
}

size_t count_addresses(const AddressNode* a) {
  size_t n = 0;
  for (; a; a = a->next) ++n;
  return n;
}

// Like with like: the parse, then every envelope and address record built again as a copy
// the caller owns (as a message list does when it keeps the envelopes), every address list
// walked and every part's parameters looked at.
size_t visit_parameters(const BodyPart* p) {
  // Unlike count_parts, this follows the siblings of p as well, so the recursion can start
  // directly at the first child.
  size_t n = 0;
  for (; p; p = p->next) {
    for (const ParamNode* q = p->parameters; q; q = q->next) n += q->value ? 1 : 0;
    if (p->type == QVTYPE_MULTIPART) n += visit_parameters(static_cast<const BodyPart*>(p->contents));
  }
  return n;
}

void BM_QvHeadersParseMboxWithRecords(benchmark::State& state) {
  const auto& list = messages();
  size_t parts = 0, addresses = 0, params = 0;
  for (auto _ : state) {
    parts = addresses = params = 0;
    for (std::string_view text : list) {
      MessageRecord* m = mail_newmessage();
      m->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(text.size() + 1)));
      std::memcpy(m->raw, text.data(), text.size());
      QVParseMessage(m, 0);
      parts += count_parts(m->body);
      params += visit_parameters(m->body);
      // The copy has its own lifetime: it is released with QVFreeEnvelope, apart from the message
      // and its envelope.
      EnvelopeRecord* copy = QVCopyEnvelope(m->envelope);
      // Six lists are counted here, against the To list alone in BM_QvHeadersParseMbox, so the two
      // address counters are not comparable.
      for (const AddressNode* l : {copy->from, copy->sender, copy->reply_to, copy->to, copy->cc, copy->bcc})
        addresses += count_addresses(l);
      QVFreeEnvelope(copy);
      mail_free_message(m);
    }
    benchmark::DoNotOptimize(parts);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(mbox().size()));
  state.counters["messages"] = static_cast<double>(list.size());
  state.counters["parts"] = static_cast<double>(parts);
  state.counters["addresses"] = static_cast<double>(addresses);
}

// A header of about 1 MB in three shapes: distinct extra fields, repeated address fields,
// and one address field of many addresses.
std::string huge_header(int shape) {
  std::string text;
  int i = 0;
  while (text.size() < (1u << 20)) {
    std::string id = std::to_string(i++);
    if (shape == 0) text += "X-Field-" + id + ": value " + id + "\n";
    else if (shape == 1) text += "To: user" + id + "@x.org\n";
    else text += (i == 1 ? "To: " : " ") + std::string("user") + id + "@x.org,\n";
  }
  text += "Subject: big\n\nbody\n";
  return text;
}

// The answer on a huge header: the X-Field count of shape 0, the To addresses of the others.
bool is_extra_field(const char* name) { return name && std::strncmp(name, "X-Field-", 8) == 0; }

// A message without an envelope gives 0, which same_answers() treats as a failure.
size_t our_huge_answer(const MessageRecord* m, int shape) {
  if (!m->envelope) return 0;
  if (shape != 0) return count_addresses(m->envelope->to);
  size_t n = 0;
  for (const ParamNode* q = m->envelope->extra; q; q = q->next) n += is_extra_field(q->name);
  return n;
}

size_t gmime_huge_answer(const oracle::Message& m, int shape) {
  if (shape != 0) return m.to.size();
  size_t n = 0;
  for (const std::string& name : m.header_names) n += is_extra_field(name.c_str());
  return n;
}

// One message parsed by ours: its leaf parts and its To addr-specs (group markers left out).
std::vector<std::string> our_to(const MessageRecord* m) {
  std::vector<std::string> out;
  if (!m->envelope) return out;
  for (const AddressNode* a = m->envelope->to; a; a = a->next)
    if (a->mailbox && a->host) out.push_back(std::string(a->mailbox) + "@" + a->host);
  return out;
}

// Checks in three stages: each message alone, the whole mbox by its total of leaf parts, then the
// three huge headers. The first difference is printed and ends the check.
bool same_answers() {
  size_t our_parts = 0;
  for (std::string_view text : messages()) {
    MessageRecord* m = mail_newmessage();
    m->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(text.size() + 1)));
    std::memcpy(m->raw, text.data(), text.size());
    m->raw[text.size()] = '\0';
    QVParseMessage(m, 0);
    // The count and the address strings are copied out here because the records they come from go
    // with mail_free_message.
    const size_t parts = count_parts(m->body);
    const std::vector<std::string> to = our_to(m);
    mail_free_message(m);
    oracle::Message g = oracle::parse(std::string(text), false);
    // Comparing the vectors demands the same addresses in the same order, not just as many.
    if (!g.ok || parts != g.leaves.size() || to != g.to) {
      std::fprintf(stderr, "message at %zu: ours %zu parts, %zu To addresses; GMime %zu parts, %zu To addresses\n",
                   static_cast<size_t>(text.data() - mbox().data()), parts, to.size(), g.leaves.size(), g.to.size());
      return false;
    }
    our_parts += parts;
  }
  const size_t gmime_parts = oracle::parse_mbox_parts(mbox());
  if (gmime_parts != our_parts) {
    std::fprintf(stderr, "the mbox: ours %zu parts, GMime %zu\n", our_parts, gmime_parts);
    return false;
  }
  for (int shape = 0; shape < 3; ++shape) {
    std::string text = huge_header(shape);
    MessageRecord* m = mail_newmessage();
    m->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(text.size() + 1)));
    std::memcpy(m->raw, text.c_str(), text.size() + 1);
    QVParseMessage(m, 0);
    const size_t ours = our_huge_answer(m, shape);
    mail_free_message(m);
    const size_t theirs = gmime_huge_answer(oracle::parse(text, false), shape);
    // Zero is refused even when both sides agree, since two parsers that found nothing would
    // otherwise pass.
    if (ours != theirs || ours == 0) {
      std::fprintf(stderr, "huge header %d: ours %zu, GMime %zu\n", shape, ours, theirs);
      return false;
    }
  }
  return true;
}

void BM_QvHeadersHugeHeader(benchmark::State& state) {
  std::string text = huge_header(static_cast<int>(state.range(0)));
  size_t fields = 0;
  for (auto _ : state) {
    MessageRecord* m = mail_newmessage();
    m->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(text.size() + 1)));
    std::memcpy(m->raw, text.data(), text.size());
    QVParseMessage(m, 0);
    // The count is part of the timed work, as it is on the GMime side.
    fields = our_huge_answer(m, static_cast<int>(state.range(0)));
    mail_free_message(m);
    benchmark::DoNotOptimize(fields);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["fields_or_addresses"] = static_cast<double>(fields);
}

void BM_GMimeHugeHeader(benchmark::State& state) {
  std::string text = huge_header(static_cast<int>(state.range(0)));
  size_t fields = 0;
  for (auto _ : state) {
    oracle::Message m = oracle::parse(text, false);
    fields = gmime_huge_answer(m, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(fields);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["fields_or_addresses"] = static_cast<double>(fields);
}

void BM_GMimeParseMbox(benchmark::State& state) {
  size_t parts = 0;
  for (auto _ : state) {
    // GMime is handed the whole text in one call, whereas our side gets views that were split
    // before its timed loop.
    parts = oracle::parse_mbox_parts(mbox());
    benchmark::DoNotOptimize(parts);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(mbox().size()));
  state.counters["parts"] = static_cast<double>(parts);
}

BENCHMARK(BM_QvHeadersParseMbox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QvHeadersParseMboxWithRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GMimeParseMbox)->Unit(benchmark::kMillisecond);
// The argument is the shape given to huge_header(), 0 to 2, and both parsers run the same three.
BENCHMARK(BM_QvHeadersHugeHeader)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GMimeHugeHeader)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

// The order matters: the size option is read first, because same_answers() builds the mbox, and no
// benchmark runs unless the check passes. A disagreement ends the program with exit code 1.
int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // The option is taken out of the list here, so the benchmark library sees only the remaining
    // arguments.
    if (std::strncmp(argv[i], "--mbox_mb=", 10) == 0) {
      g_mbox_mb = static_cast<size_t>(std::strtoul(argv[i] + 10, nullptr, 10));
      // strtoul gives 0 for text that is not a number, so "--mbox_mb=abc" runs with 1 MiB instead
      // of an empty mbox.
      if (g_mbox_mb == 0) g_mbox_mb = 1;
      continue;
    }
    args.push_back(argv[i]);
  }
  if (!same_answers()) {
    std::fprintf(stderr, "QVHEADERS and GMime disagree\n");
    return 1;
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
