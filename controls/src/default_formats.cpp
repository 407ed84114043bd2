// Registers the built column format classes as prototypes of a new row drawing engine, each
// under its type name.
#include "default_formats.h"

#include <qvcontrols/recdraw.h>
#include <qvcontrols/vitemtext.h>

void register_default_formats(RECDRAWENGINE& engine) {
  VITEMSTRING string_format;
  engine.REGNEWFORMAT("String", &string_format);
}
