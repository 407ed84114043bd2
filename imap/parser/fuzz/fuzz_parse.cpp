// libFuzzer target: the response parser over arbitrary bytes, whole and cut at a point the
// input chooses, with every accessor of the chain walked (built with the library's sources).
#include <qvimapparse.h>

#include <cstddef>
#include <cstdint>

namespace {
void walk(CQVIPARSER& p) {
  for (CQVIRESPONSEDATA* r = p.GETRESPONSE(); r; r = r->GETNEXT()) {
    (void)r->GETCONDSTATE();
    (void)r->GETMAILBOX();
    (void)r->GETSTATUS(2);
    if (CQVIBODY* b = r->GETBODY()) (void)b->ISHTML();
    if (CQVIMESSAGEDATA* m = r->GETMESSAGEDATA()) {
      if (CQVIMSGFETCH* f = m->GETFETCH()) {
        if (CQVIBODY* b = f->GETBODYSTRUCTURE()) (void)b->ISHTMLWITHATTACHEMENTS();
      }
    }
    (void)p.FLAGS2INT(r->GETMAILBOXFLAGS());
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CQVIPARSER whole(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  whole.PARSE();
  walk(whole);
  whole.REVERSERESPONSES(whole.GETRESPONSE());
  if (size > 1) {
    CQVIPARSER cut(reinterpret_cast<const char*>(data) + 1, static_cast<int32_t>((data[0] * size) / 256));
    cut.PARSE();
    walk(cut);
  }
  return 0;
}
