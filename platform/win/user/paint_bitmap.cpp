// LoadBitmap: bitmap resources of a module (RT_BITMAP holds a packed DIB, as .BMP files do
// after their file header).
#include <platform/gdi_internal.h>

#include <windows.h>
#include <win/paint.h>

QV_CAPI HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
  if (!instance || !name) return nullptr;
  HRSRC r = FindResource(instance, name, RT_BITMAP);
  if (!r) return nullptr;
  HGLOBAL g = LoadResource(instance, r);
  const void* p = g ? LockResource(g) : nullptr;
  if (!p) return nullptr;
  return platform::bitmap_from_packed_dib(p, SizeofResource(instance, r));
}
