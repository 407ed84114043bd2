// Raw DDE: packing two values into one lParam. A handle no longer fits in half of an lParam,
// so the messages that carry a handle and a second value pass a small shared block instead.
#include <win/dde.h>
#include <win/kernel.h>
#include <win/user.h>

#include <cstdint>

namespace {

constexpr uint32_t kPackMagic = 0x4444454Cu;  // marks a block made by PackDDElParam

struct Packed {
  uint32_t magic;
  UINT msg;
  UINT_PTR low;
  UINT_PTR high;
};

bool uses_block(UINT msg) {
  return msg == WM_DDE_ACK || msg == WM_DDE_ADVISE || msg == WM_DDE_DATA || msg == WM_DDE_POKE;
}

// The packed record behind lparam, or nullptr when lparam is not one.
Packed* record(LPARAM lparam) {
  HGLOBAL h = reinterpret_cast<HGLOBAL>(lparam);
  if (!h || GlobalSize(h) != sizeof(Packed)) return nullptr;
  auto* p = static_cast<Packed*>(GlobalLock(h));
  if (!p) return nullptr;
  GlobalUnlock(h);
  return p->magic == kPackMagic ? p : nullptr;
}

}  // namespace

QV_CAPI LPARAM PackDDElParam(UINT msg, UINT_PTR low, UINT_PTR high) {
  if (!uses_block(msg)) {
    return MAKELPARAM(static_cast<WORD>(low), static_cast<WORD>(high));
  }
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, sizeof(Packed));
  if (!h) return 0;
  auto* p = static_cast<Packed*>(GlobalLock(h));
  p->magic = kPackMagic;
  p->msg = msg;
  p->low = low;
  p->high = high;
  GlobalUnlock(h);
  return reinterpret_cast<LPARAM>(h);
}

QV_CAPI BOOL UnpackDDElParam(UINT msg, LPARAM lparam, UINT_PTR* low, UINT_PTR* high) {
  if (!uses_block(msg)) {
    if (low) *low = LOWORD(lparam);
    if (high) *high = HIWORD(lparam);
    return TRUE;
  }
  Packed* p = record(lparam);
  if (!p) {
    if (low) *low = 0;
    if (high) *high = 0;
    return FALSE;
  }
  if (low) *low = p->low;
  if (high) *high = p->high;
  return TRUE;
}

QV_CAPI BOOL FreeDDElParam(UINT msg, LPARAM lparam) {
  if (!uses_block(msg)) return TRUE;
  Packed* p = record(lparam);
  if (!p) return FALSE;
  p->magic = 0;
  GlobalFree(reinterpret_cast<HGLOBAL>(lparam));
  return TRUE;
}

QV_CAPI LPARAM ReuseDDElParam(LPARAM lparam, UINT msg_in, UINT msg_out, UINT_PTR low, UINT_PTR high) {
  FreeDDElParam(msg_in, lparam);
  return PackDDElParam(msg_out, low, high);
}
