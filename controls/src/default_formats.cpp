// Registers the built column format classes as prototypes of a new row drawing engine, each
// under its type name.
#include "default_formats.h"

#include <qvcontrols/recdraw.h>
#include <qvcontrols/vitembitmap.h>
#include <qvcontrols/vitemform.h>
#include <qvcontrols/vitemhiertree.h>
#include <qvcontrols/vitemtext.h>

void register_default_formats(RECDRAWENGINE& engine) {
  VITEMSTRING string_format;
  VITEMBYTE byte_format;
  VITEMWORD word_format;
  VITEMDWORD dword_format;
  VITEMFLOAT float_format;
  VITEMDOUBLE double_format;
  VITEMWORDSEL wordsel_format;
  VITEMBITMAP bitmap_format;
  VITEMHIERTREE tree_format;
  engine.REGNEWFORMAT("String", &string_format);
  engine.REGNEWFORMAT("Byte", &byte_format);
  engine.REGNEWFORMAT("Word", &word_format);
  engine.REGNEWFORMAT("DWord", &dword_format);
  engine.REGNEWFORMAT("Float", &float_format);
  engine.REGNEWFORMAT("Double", &double_format);
  engine.REGNEWFORMAT("WordSel", &wordsel_format);
  engine.REGNEWFORMAT("Bitmap", &bitmap_format);
  engine.REGNEWFORMAT("HierNode", &tree_format);
}
