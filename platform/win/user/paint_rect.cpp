// The rectangle helpers of USER. An empty rectangle is one with no area (right <= left or
// bottom <= top); the set operations give an empty (all zero) result for empty input.
#include <win/paint.h>

#include <algorithm>

static bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

QV_CAPI void SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (r) *r = RECT{left, top, right, bottom};
}

QV_CAPI void SetRectEmpty(LPRECT r) {
  if (r) *r = RECT{0, 0, 0, 0};
}

QV_CAPI void CopyRect(LPRECT dest, const RECT* src) {
  if (dest && src) *dest = *src;
}

QV_CAPI BOOL IsRectEmpty(const RECT* r) { return !r || empty(*r); }

QV_CAPI BOOL EqualRect(const RECT* a, const RECT* b) {
  if (!a || !b) return FALSE;
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

QV_CAPI BOOL PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

QV_CAPI void OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

QV_CAPI void InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
}

QV_CAPI BOOL IntersectRect(LPRECT dest, const RECT* a, const RECT* b) {
  if (!dest) return FALSE;
  if (!a || !b || empty(*a) || empty(*b)) {
    *dest = RECT{0, 0, 0, 0};
    return FALSE;
  }
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
  if (empty(r)) {
    *dest = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *dest = r;
  return TRUE;
}

QV_CAPI BOOL UnionRect(LPRECT dest, const RECT* a, const RECT* b) {
  if (!dest) return FALSE;
  bool ea = !a || empty(*a), eb = !b || empty(*b);
  if (ea && eb) {
    *dest = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (ea) {
    *dest = *b;
    return TRUE;
  }
  if (eb) {
    *dest = *a;
    return TRUE;
  }
  *dest = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
  return TRUE;
}

QV_CAPI BOOL SubtractRect(LPRECT dest, const RECT* a, const RECT* b) {
  if (!dest || !a) return FALSE;
  RECT r = *a;
  if (empty(r)) {
    *dest = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (b && !empty(*b)) {
    // Only a cut across a whole side leaves a rectangle.
    if (b->top <= r.top && b->bottom >= r.bottom) {
      if (b->left <= r.left && b->right > r.left) r.left = std::min(b->right, r.right);
      else if (b->right >= r.right && b->left < r.right) r.right = std::max(b->left, r.left);
    } else if (b->left <= r.left && b->right >= r.right) {
      if (b->top <= r.top && b->bottom > r.top) r.top = std::min(b->bottom, r.bottom);
      else if (b->bottom >= r.bottom && b->top < r.bottom) r.bottom = std::max(b->top, r.top);
    }
  }
  if (empty(r)) {
    *dest = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *dest = r;
  return TRUE;
}
