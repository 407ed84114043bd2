// What each tag does to the flow: breaks, half-line spacing, indents, fonts, alignment, floats.
#include <htmlview/layout.h>

#include <cstring>

// Turns one start or end tag into a TAGFORMAT record holding flag bits, a font to push, an indent,
// an alignment or a tab width. GetTagFormat clears the record and fills it in one switch, with the
// inline_font and heading lambdas shared by tags that differ only in style or base font. Fonts and
// indents are requested as pushes on the start tag and pops on the end tag, so both branches of a
// case must stay paired. GetElementSpacing works separately and gives the margins of aligned
// elements and images.
static bool is_list_parent(WORD code) {
  switch (code) {
    case HTML_LI: case HTML_DT: case HTML_DD: case HTML_UL: case HTML_OL: case HTML_DIR:
    case HTML_MENU: case HTML_DL:
      return true;
    default:
      return false;
  }
}

static CHtmlFont* styled(CHtmlFormatter* f, CHtmlElement* e, WORD style) {
  return f->GetDocument()->GetFont(f->GetCurrentFont(), style, e->GetFontSize(), FALSE, FALSE, 0, FALSE);
}

void GetTagFormat(CHtmlFormatter* f, CHtmlElement* e, BOOL end, BOOL first, TAGFORMAT& r) {
  // A tag without a case below keeps this zeroed record and so asks for nothing.
  memset(&r, 0, sizeof r);
  CHtmlDocument* doc = f->GetDocument();
  WORD code = e->GetCode();
  if (code == 110) code = HTML_IMG;
  // With first false the record stays empty, so such a call neither pushes nor pops a font.
  auto inline_font = [&](WORD style) {
    if (!first) return;
    if (end) {
      r.flags2 = TF2_POP_FONT;
    } else {
      r.flags2 = TF2_PUSH_FONT;
      r.font = styled(f, e, style);
    }
  };
  auto heading = [&](int base) {
    if (!end) {
      r.flags = 0x0029;
      r.align = e->GetAlign();
      r.flags2 = TF2_PUSH_FONT;
      if (first) {
        r.font = doc->GetBaseFont(base);
        // The color is written into the font object itself, so other holders of the same pointer
        // see it too.
        if (r.font) r.font->m_color = doc->GetTextColor();
      }
    } else {
      r.flags = 0x0054;
      r.flags2 = TF2_POP_FONT;
    }
  };
  CHtmlElement* parent = e->GetParent();
  // Only the direct parent counts. A UL directly in an LI opens with 0x0001 instead of 0x0009 and
  // ends with 0x0004 instead of 0x0014; with a DIV between them it gets the larger values.
  const bool nested = parent && is_list_parent(parent->GetCode());
  switch (code) {
    case HTML_ADDRESS:
      r.flags = end ? 0x0004 : 0x0001;
      if (first) {
        if (end) r.flags2 = TF2_POP_FONT;
        else { r.flags2 = TF2_PUSH_FONT; r.font = styled(f, e, HFS_ITALIC); }
      }
      break;
    case HTML_B: case HTML_STRONG: inline_font(HFS_BOLD); break;
    case HTML_CITE: case HTML_EM: case HTML_I: case HTML_VAR: case HTML_DFN: inline_font(HFS_ITALIC); break;
    case HTML_CODE: case HTML_SAMP: case HTML_TT: inline_font(HFS_FIXED); break;
    case HTML_U: inline_font(HFS_UNDERLINE); break;
    case HTML_S: inline_font(HFS_STRIKEOUT); break;
    case HTML_FONT:
      if (!first) break;
      if (end) {
        r.flags2 = TF2_POP_FONT;
      } else {
        r.flags2 = TF2_PUSH_FONT;
        r.font = doc->GetFont(f->GetCurrentFont(), 0, e->GetFontSize(),
                              (e->GetFlags() & HEF_FONT_RELATIVE) != 0,
                              (e->GetFlags2() & HEF2_FONT_SIZE) != 0, e->GetFontColor(),
                              (e->GetFlags2() & HEF2_FONT_COLOR) != 0);
      }
      break;
    case 104: case 121:
      if (!first) break;
      if (end) r.flags2 = TF2_POP_FONT;
      else { r.flags2 = TF2_PUSH_FONT; r.font = doc->GetFont(f->GetCurrentFont(), 0, code == 104 ? 4 : 2, FALSE, FALSE, 0, FALSE); }
      break;
    case HTML_BLOCKQUOTE:
      if (end) { r.flags = 0x0014; r.flags2 = TF2_POP_INDENT; }
      else { r.flags = 0x8009; r.indent = static_cast<WORD>(f->GetIndentStep()); }
      break;
    case HTML_BR: case HTML_LINEBREAK: r.flags = 0x0003; break;
    // The indent is one and a half steps in whole numbers: a step of 5 gives 5 + 2 = 7.
    case HTML_DD:
      if (end) { r.flags = 0x0004; r.flags2 = TF2_POP_INDENT; }
      else { r.flags = 0x8001; r.indent = static_cast<WORD>(f->GetIndentStep() + f->GetIndentStep() / 2); }
      break;
    case HTML_DIR: case HTML_MENU: case HTML_OL: case HTML_UL:
      if (end) { r.flags = nested ? 0x0004 : 0x0014; r.flags2 = TF2_POP_INDENT; }
      else { r.flags = (nested ? 0x0001 : 0x0009) | TF_PUSH_INDENT; r.indent = static_cast<WORD>(f->GetIndentStep()); }
      break;
    case HTML_DL: r.flags = end ? (nested ? 0x0004 : 0x0014) : (nested ? 0x0001 : 0x0009); break;
    case HTML_DT: r.flags = end ? 0x0004 : 0x0001; break;
    case HTML_FORM: r.flags = end ? 0x0014 : 0x0009; break;
    case HTML_H1: case HTML_H2: case HTML_H3: case HTML_H4: case HTML_H5: case HTML_H6:
      // H1 asks for base font 4 and H3 for 6, which relies on the six codes being consecutive.
      heading(4 + (code - HTML_H1));
      break;
    case HTML_PRE: heading(1); break;
    case HTML_HR: r.flags = 0x001D; break;
    case HTML_IMG:
      if (e->GetAlign() == HALIGN_LEFT) r.flags = 0x0201;
      else if (e->GetAlign() == HALIGN_RIGHT) r.flags = 0x0401;
      break;
    case HTML_LI:
      if (end) r.flags = 0x0004;
      else {
        r.flags = 0x0001;
        WORD p = parent ? parent->GetCode() : 0;
        // An LI with no parent, or whose direct parent is not one of these four, does not hang.
        if (p == HTML_UL || p == HTML_OL || p == HTML_DIR || p == HTML_MENU) r.flags |= TF_HANGING;
      }
      break;
    case HTML_P:
      if (end) r.flags = 0x0054;
      else { r.flags = 0x0029; r.align = e->GetAlign(); }
      break;
    case HTML_TABLE: r.flags = 0x0005; break;
    case HTML_DIV:
      if (end) r.flags = 0x0044;
      else { r.flags = 0x0021; r.align = e->GetAlign(); }
      break;
    case HTML_TAB: r.flags = TF_TAB; r.tabWidth = static_cast<WORD>(8 * f->GetSpaceWidth()); break;
    case HTML_CENTER:
      if (end) r.flags = 0x0054;
      else { r.flags = 0x0029; r.align = HALIGN_CENTER; }
      break;
    case HTML_NOBR: r.flags2 = end ? TF2_NOWRAP_OFF : TF2_NOWRAP_ON; break;
    default: break;
  }
}

void GetElementSpacing(CHtmlFormatter* f, CHtmlElement* e, int& h, int& v) {
  h = 0;
  v = 0;
  if (e->GetCode() != HTML_HR && (e->GetAlign() == HALIGN_LEFT || e->GetAlign() == HALIGN_RIGHT))
    h = f->GetSpaceWidth();
  if (e->GetCode() == HTML_IMG || e->GetCode() == 802) {
    if (auto* img = dynamic_cast<CHtmlImageElement*>(e)) {
      // A negative space leaves the default in place, while 0 replaces it. A left-aligned image
      // with a space width of 4, HSpace -1 and VSpace 10 ends with h = 4 and v = 10.
      if (img->GetHSpace() >= 0) h = img->GetHSpace();
      if (img->GetVSpace() >= 0) v = img->GetVSpace();
    }
  }
}
