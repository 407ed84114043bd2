// STRPP::LOADSTRING: a string resource through the layer.
#include <qvtraits/strpp.h>

#include <win/module.h>

STRPP& STRPP::LOADSTRING(HINSTANCE instance, UINT id) {
  char text[256];
  int n = LoadString(instance, id, text, static_cast<int>(sizeof text));
  if (n > 0) {
    text[n < 255 ? n : 255] = '\0';
    SETSTR(text);
  }
  return *this;
}
