// VHIERVIEW: the tree view over a HIERRECSENGINE. The tree column's format answers the hit
// tests; painting, selection, scrolling and editing are the list view's.
#include <qvcontrols/vhierview.h>

#include <qvtraits/ptrlist.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "view_state.h"

namespace {

// Holds the address of each constructed tree view until its destructor runs, so an owner value can
// be checked by comparison before it is dereferenced.
std::set<const VHIERVIEW*>& live_trees() {
  static std::set<const VHIERVIEW*> trees;
  return trees;
}

// The tree column's ancestor lines read the painting tree view's parents and states.
bool read_tree_parent(long owner, long item, long* parent, unsigned* parentState) {
  auto* view = reinterpret_cast<VHIERVIEW*>(static_cast<intptr_t>(owner));
  // The owner need not be a tree view. Returning false leaves both outputs untouched.
  if (!live_trees().count(view)) return false;
  long p = view->GETPARENTID(item, REC_ITEM);
  if (parent) *parent = p;
  // A top-level item has no parent to ask, so its parent state is reported as 0.
  if (parentState) *parentState = p >= 0 ? view->GETITEMSTATE(p, REC_ITEM) : 0;
  return true;
}

}  // namespace

// If the engine can't be allocated the view still exists, but without records; that is why the
// tree operations test GETTREEENGINE before using it. The ownership flag is set only for an engine
// that was really created.
VHIERVIEW::VHIERVIEW(unsigned long style) : VLISTVIEW(style) {
  live_trees().insert(this);
  qvcontrols_set_tree_reader(&read_tree_parent);
  HIERRECSENGINE* tree = new (std::nothrow) HIERRECSENGINE(0);
  // A tree engine whose buffers failed still answers every call with a clean failure.
  if (tree) tree->INIT(1000, 120);
  SETRECSENGINE(tree);
  if (tree) state |= VLST_OWNRECS;
}

// After this the parent reader refuses the address.
VHIERVIEW::~VHIERVIEW() { live_trees().erase(this); }

// The cast is unchecked, so whatever engine is set on this view must be a HIERRECSENGINE.
HIERRECSENGINE* VHIERVIEW::GETTREEENGINE() const { return static_cast<HIERRECSENGINE*>(recEngine); }

// ---- tree operations ----

long VHIERVIEW::ADD(char* records, long parent, unsigned n, int redraw) {
  HIERRECSENGINE* tree = GETTREEENGINE();
  if (!tree) return NO_INDEX;
  long first = tree->ADDRECORD(records, parent, n);
  UPDATESCROLLBARS(redraw);
  return first;
}

// A parent of -1 puts the records at the top level.
long VHIERVIEW::ADD(char* records, unsigned n, int redraw) { return ADD(records, -1, n, redraw); }

long VHIERVIEW::GETFIRSTCHILDID(long index, unsigned kind) {
  return GETTREEENGINE() ? GETTREEENGINE()->GETITEMFCHILD(index, kind) : NO_INDEX;
}

long VHIERVIEW::GETNEXTSIBLINGID(long index, unsigned kind) {
  return GETTREEENGINE() ? GETTREEENGINE()->GETITEMNEXT(index, kind) : NO_INDEX;
}

long VHIERVIEW::GETPARENTID(long index, unsigned kind) {
  return GETTREEENGINE() ? GETTREEENGINE()->GETITEMPARENT(index, kind) : NO_INDEX;
}

// Updates the scroll bars without asking for a redraw; callers that need the change on screen do
// that themselves.
void VHIERVIEW::EXPANDNODE(long index, unsigned kind) {
  if (!GETTREEENGINE()) return;
  GETTREEENGINE()->EXPANDNODE(index, kind);
  UPDATESCROLLBARS(0);
}

void VHIERVIEW::COLLAPSENODE(long index, unsigned kind) {
  if (!GETTREEENGINE()) return;
  GETTREEENGINE()->COLLAPSENODE(index, kind);
  UPDATESCROLLBARS(0);
}

void VHIERVIEW::MAKENODEVISIBLE(long item) {
  HIERRECSENGINE* tree = GETTREEENGINE();
  // An item that already has a line is on display, so there is nothing to open.
  if (!tree || tree->GETINDEX(item, REC_ITEM, REC_LINE) != NO_INDEX) return;
  QV_PTRLIST ancestors(10);
  // Adding at the head leaves the topmost ancestor first. Item 0 is stored as a null pointer,
  // which is why the walk below tests the position and not the stored value.
  for (long p = GETPARENTID(item, REC_ITEM); p != -1 && p != NO_INDEX; p = GETPARENTID(p, REC_ITEM))
    ancestors.ADDHEAD(reinterpret_cast<void*>(static_cast<intptr_t>(p)));
  // From the topmost ancestor down: each one is displayed once its parent is open.
  for (QV_POSITION pos = ancestors.GETHEADPOSITION(); pos;)
    EXPANDNODE(static_cast<long>(reinterpret_cast<intptr_t>(ancestors.GETNEXT(pos))), REC_ITEM);
}

void VHIERVIEW::EXPANDBRUNCH(long index, unsigned kind) {
  HIERRECSENGINE* tree = GETTREEENGINE();
  if (!tree) return;
  // The index is turned into an item number first, because line numbers shift as soon as nodes
  // open.
  long i = tree->GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX) return;
  EXPANDNODE(i, REC_ITEM);
  if (!(tree->GETITEMSTATE(i, REC_ITEM) & RECST_HAVECHILDS)) return;
  for (long c = GETFIRSTCHILDID(i, REC_ITEM); c != NO_INDEX; c = GETNEXTSIBLINGID(c, REC_ITEM)) EXPANDBRUNCH(c, REC_ITEM);
}

// Closes the children before the node itself, so nothing below is still open when the node is
// expanded again.
void VHIERVIEW::COLLAPSEBRUNCH(long index, unsigned kind) {
  HIERRECSENGINE* tree = GETTREEENGINE();
  if (!tree) return;
  long i = tree->GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX || !(tree->GETITEMSTATE(i, REC_ITEM) & RECST_HAVECHILDS)) return;
  for (long c = GETFIRSTCHILDID(i, REC_ITEM); c != NO_INDEX; c = GETNEXTSIBLINGID(c, REC_ITEM)) {
    COLLAPSEBRUNCH(c, REC_ITEM);
    // With single selection, a selection inside the branch climbs one level per return of the
    // recursion: from a grandchild to its parent, then to i. It so ends on the node being closed
    // and not on a hidden item.
    if (!(listStyle & (VLS_EXTSEL | VLS_MULTISEL)) && ISITEMSELECTED(c, REC_ITEM)) {
      SELECTITEM(c, 0, 0, REC_ITEM);
      SELECTITEM(i, 1, 0, REC_ITEM);
    }
  }
  COLLAPSENODE(i, REC_ITEM);
}

void VHIERVIEW::TOGGLELINE(long line) {
  if (GETITEMSTATE(line, REC_LINE) & RECST_EXP)
    COLLAPSENODE(line, REC_LINE);
  else
    EXPANDNODE(line, REC_LINE);
}

// ---- records ----

int VHIERVIEW::GETITEMINFO(long index, char* buffer, unsigned kind) {
  if (!buffer || !SETCURRECORD(index, kind)) return 0;
  unsigned len = recEngine->GETRECORDLEN();
  std::memcpy(buffer, recordBuffer, len >= 2 ? len - 2 : 0);
  return 1;
}

int VHIERVIEW::DELETEITEM(long index, int redraw, unsigned kind) {
  HIERRECSENGINE* tree = GETTREEENGINE();
  if (!tree) return 0;
  // The current record is remembered by item number, since deleting a subtree renumbers the lines
  // after it.
  long cur = currentLine >= 0 ? tree->GETINDEX(currentLine, REC_LINE, REC_ITEM) : NO_INDEX;
  int result = tree->DELRECORD(index, kind, 1);
  long line = cur == NO_INDEX ? NO_INDEX : tree->GETINDEX(cur, REC_ITEM, REC_LINE);
  if (line < 0) line = 0;
  // The line is held within the lines that remain, and becomes NO_INDEX when the tree is empty.
  if (line >= tree->GETCOUNT(REC_LINE)) line = tree->GETCOUNT(REC_LINE) > 0 ? tree->GETCOUNT(REC_LINE) - 1 : NO_INDEX;
  currentLine = line;
  if (listStyle & VLS_SELFIRST) {
    SETNEWCURLINE(line);
    if (line >= 0) SETITEMSELECTION(line, 1, nullptr, redraw, REC_LINE);
  } else {
    SETNEWCURLINE(NO_INDEX);
  }
  UPDATESCROLLBARS(redraw);
  return result;
}

void VHIERVIEW::DELETESELECTED(int redraw) {
  HIERRECSENGINE* tree = GETTREEENGINE();
  if (!tree) return;
  // Deleting a node takes its subtree: look again from the top after each deletion.
  for (bool again = true; again;) {
    again = false;
    for (long n = tree->GETSLOTSUSED() - 1; n >= 0; --n) {
      if (tree->ISVALIDINDEX(n, REC_ITEM) && (tree->GETITEMSTATE(n, REC_ITEM) & RECST_SELECTED)) {
        DELETEITEM(n, 0, REC_ITEM);
        again = true;
        break;
      }
    }
  }
  // The deletions run with redraw off, so the caller's choice is applied once here.
  UPDATESCROLLBARS(redraw);
}

void VHIERVIEW::SORT(int column, unsigned flags, long parent, unsigned kind) {
  HIERRECSENGINE* tree = GETTREEENGINE();
  if (!tree) return;
  // Sorting moves lines but the item number still names the same record, so the current line is
  // looked up again afterwards. It becomes NO_INDEX when the item has no line.
  long cur = GETCURRENT(REC_ITEM);
  VLISTVIEW::SORT(column, flags, parent, kind);
  long line = cur >= 0 ? tree->GETINDEX(cur, REC_ITEM, REC_LINE) : NO_INDEX;
  SETNEWCURLINE(line);
}

// ---- mouse and keys ----

int VHIERVIEW::hit_at(long line, int slot, int x, int y) {
  if (!drawEngine || !recEngine) return -1;
  VFORMATITEM* format = (*drawEngine)(slot);
  if (!format) return -1;
  RECT cell{};
  if (!GETLINECOLUMNRECT(line, slot, &cell)) return -1;
  return format->TESTPOINT(POINT{x, y}, cell, recEngine->GETRECSTATE(line, REC_LINE), recordBuffer,
                           recEngine->GETRECORDLEN());
}

// The list view handles the click first, then a hit on the box also toggles the node. The x
// position is made relative to the header's left edge before the column is looked up.
void VHIERVIEW::ONLBUTTONDOWN(::HWND hwnd, int dbl, int x, int y, unsigned keys) {
  VLISTVIEW::ONLBUTTONDOWN(hwnd, dbl, x, y, keys);
  if (!header) return;
  int slot = header->GETITEMUNDERXPOS(x - GETHEADERRECT().left, 0);
  long line = GETLINEINDEXFROMYPOS(y);
  if (slot == -1 || !SETCURRECORD(line, REC_LINE)) return;
  if (hit_at(line, slot, x, y) == VFHIT_BOX) {
    TOGGLELINE(line);
    UPDATESCROLLBARS(1);
  }
}

// Does not pass the click to the list view. Content in a column whose mask has bit 0x0002 opens
// the editor; in other columns content toggles the node, as the indent, box and picture do in
// every column.
void VHIERVIEW::ONLBUTTONDBLCLK(::HWND, int, int x, int y, unsigned) {
  end_open_edit();
  int slot = -1;
  long line = NO_INDEX;
  if (!double_click_cell(x, y, &slot, &line)) return;
  SETCURRECORD(line, REC_LINE);
  int hit = hit_at(line, slot, x, y);
  VHITEM* item = (*header)(slot, 0);
  if (hit == VFHIT_CONTENT && item && (item->GETMASK() & 0x0002)) {
    STARTEDIT(line, slot);
  } else if (hit == VFHIT_CONTENT || hit == VFHIT_INDENT || hit == VFHIT_BOX || hit == VFHIT_PICTURE) {
    TOGGLELINE(line);
    UPDATESCROLLBARS(0);
    REDRAW();
  }
}

// Return toggles the current line only without Shift, Ctrl or Alt; otherwise it goes on to the
// list view. A nonzero answer to the notification cancels the action.
void VHIERVIEW::ONKEYDOWN(::HWND hwnd, unsigned key, int down, int repeat, unsigned flags) {
  end_open_edit();
  bool valid = ISINDEXVALID(currentLine, REC_LINE) != 0;
  bool modifier = GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0;
  if (key == VK_RETURN && !modifier && valid) {
    if (NOTIFY(VLN_KEYDOWN, static_cast<WORD>(key), static_cast<LPARAM>(flags))) return;
    TOGGLELINE(currentLine);
    UPDATESCROLLBARS(0);
    REDRAW();
    return;
  }
  // The numeric plus and minus keys are handled here with or without modifiers and never reach the
  // list view, even when there is no current line.
  if (key == VK_ADD || key == VK_SUBTRACT) {
    if (NOTIFY(VLN_KEYDOWN, static_cast<WORD>(key), static_cast<LPARAM>(flags))) return;
    if (!valid) return;
    if (key == VK_ADD) {
      EXPANDNODE(currentLine, REC_LINE);
      UPDATESCROLLBARS(1);
    } else {
      COLLAPSENODE(currentLine, REC_LINE);
      REDRAW();
    }
    return;
  }
  VLISTVIEW::ONKEYDOWN(hwnd, key, down, repeat, flags);
}

long VHIERVIEW::ONHEADER(VNOTIFYRECORD* record) {
  if (!record || record->msg.message != VHN_DBLCLK) return VLISTVIEW::ONHEADER(record);
  WORD value = static_cast<WORD>(record->msg.wParam);
  // The value travels as an unsigned WORD, so it is cast back to signed before comparing: 65535
  // must match a column of -1. Double-clicking the column already sorted does nothing.
  if (static_cast<int16_t>(value) == sortColumn) return 0;
  end_open_edit();
  // A nonzero answer means the sort is not done here.
  if (NOTIFY(VLN_SORTED, value, record->msg.lParam)) return 0;
  SORT(static_cast<int16_t>(value), 6, -1, REC_ITEM);
  UPDATESCROLLBARS(0);
  REDRAW();
  return 0;
}
