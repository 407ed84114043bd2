// The item bar's saved state: style, counts and links at fixed relative keys below the
// caller's node ("./Style", "../NElements", ... "Element<k>/Data"), each item saving its own
// line. A stored tree is outside input: LOAD checks it before it builds anything from it.
#include <qvcontrols/vheader.h>

#include <cstring>
#include <memory>
#include <new>

#include "settings_io.h"

using qvcontrols::element_path;
using qvcontrols::load16;
using qvcontrols::save16;

int VHEADER::SAVE(TRAITCONTEXT* ctx) {
  if (!ctx) return 1;
  STRPP home = ctx->GETPATH();
  ctx->GOTO("./Style");
  uint32_t style = static_cast<uint32_t>(style_);
  ctx->SAVE(reinterpret_cast<const char*>(&style), sizeof style, MT_LONG);
  save16(ctx, "../NElements", count_);
  save16(ctx, "../IFirst", first_);
  save16(ctx, "../ILast", last_);
  save16(ctx, "../CXClient", cxclient_);
  save16(ctx, "../IMaxWidth", maxwidth_);
  save16(ctx, "../XStartOffs", xstart_);
  for (int k = 0; k < count_; ++k) {
    ctx->GOTO(static_cast<const char*>(element_path(k)));
    save16(ctx, "./Flags", slots_[k].flags);
    save16(ctx, "../Next", slots_[k].next);
    save16(ctx, "../Prev", slots_[k].prev);
    ctx->GOTO("../Type");
    STRINGMEMENTO type;
    if (slots_[k].item) type = static_cast<const char*>(slots_[k].item->ID());
    type.SAVE(ctx);
    ctx->GOTO("../Data");
    if (slots_[k].item) slots_[k].item->SAVE(ctx);
    ctx->GOTOPARENT();
  }
  ctx->SETPATH(static_cast<const char*>(home));
  return 1;
}

int VHEADER::LOAD(TRAITCONTEXT* ctx) {
  if (!ctx) return 1;
  STRPP home = ctx->GETPATH();
  FLUSH();
  uint32_t style = 0;
  ctx->GOTO("./Style");
  if (ctx->LOAD(reinterpret_cast<char*>(&style), sizeof style, MT_LONG)) style_ = style;
  int16_t count = 0, first = -1, last = -1;
  bool have_count = load16(ctx, "../NElements", count);
  load16(ctx, "../IFirst", first);
  load16(ctx, "../ILast", last);
  load16(ctx, "../CXClient", cxclient_);
  load16(ctx, "../IMaxWidth", maxwidth_);
  load16(ctx, "../XStartOffs", xstart_);
  if (!have_count || count <= 0 || count > VHEADER_MAXITEMS) {
    // Nothing stored, or more slots than the bar has: an empty bar with the stored style.
    ctx->SETPATH(static_cast<const char*>(home));
    return 1;
  }

  // Everything is read into a scratch table first and taken over only when it holds up.
  HEADERELEM read[VHEADER_MAXITEMS] = {};
  bool ok = true;
  for (int k = 0; k < count && ok; ++k) {
    ctx->GOTO(static_cast<const char*>(element_path(k)));
    int16_t flags = 0, next = -1, prev = -1;
    load16(ctx, "./Flags", flags);
    load16(ctx, "../Next", next);
    load16(ctx, "../Prev", prev);
    read[k].flags = static_cast<uint16_t>(flags & (VHF_USED | VHF_SPLIT));
    read[k].next = next;
    read[k].prev = prev;
    ctx->GOTO("../Type");
    STRINGMEMENTO type;
    type.LOAD(ctx);
    read[k].item = types_.CREATE(type.GETVALUE());
    if (!read[k].item) {
      ok = false;
    } else {
      ctx->GOTO("../Data");
      read[k].item->LOAD(ctx);
    }
    ctx->GOTOPARENT();
  }

  // The links must form one chain from IFirst to ILast over every slot exactly once.
  if (ok) {
    bool seen[VHEADER_MAXITEMS] = {};
    int s = first, prev = -1, n = 0;
    while (ok && s != -1) {
      if (s < 0 || s >= count || seen[s] || read[s].prev != prev) {
        ok = false;
        break;
      }
      seen[s] = true;
      prev = s;
      s = read[s].next;
      ++n;
    }
    ok = ok && n == count && prev == last;
  }
  if (!ok) {
    for (int k = 0; k < count; ++k) delete read[k].item;
    ctx->SETPATH(static_cast<const char*>(home));
    return 1;
  }
  for (int k = 0; k < count; ++k) slots_[k] = read[k];
  count_ = count;
  first_ = first;
  last_ = last;
  for (int k = 0; k < count_; ++k) CHECKITEM(k);
  REBUILDSPLITINFO();
  ctx->SETPATH(static_cast<const char*>(home));
  return 1;
}

int VHEADER::LOADSTREAM(TRAITMNGRSTREAM*) { return 0; }
int VHEADER::SAVESTREAM(TRAITMNGRSTREAM*) { return 0; }
