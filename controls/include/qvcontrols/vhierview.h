// VHIERVIEW, the tree view: a record list view over a HIERRECSENGINE, whose lines are the
// engine's displayed nodes, with adding under a parent, expanding and collapsing nodes and
// whole branches, making a node visible, and the tree's own mouse, keys, header sort, delete
// and record reading.
#pragma once

#include <qvcontrols/vlistview.h>

class QV_EXPORT VHIERVIEW : public VLISTVIEW {
 public:
  explicit VHIERVIEW(unsigned long listStyle);
  ~VHIERVIEW() override;
  void ONKEYDOWN(::HWND hwnd, unsigned key, int down, int repeat, unsigned flags) override;
  long ONHEADER(VNOTIFYRECORD* record) override;
  void ONLBUTTONDOWN(::HWND hwnd, int dbl, int x, int y, unsigned keys) override;
  void ONLBUTTONDBLCLK(::HWND hwnd, int dbl, int x, int y, unsigned keys) override;
  int DELETEITEM(long index, int redraw, unsigned kind) override;
  int GETITEMINFO(long index, char* buffer, unsigned kind) override;
  void SORT(int column, unsigned flags, long parent, unsigned kind) override;
  // The one-level forms act on the tree: records are added at the top level, and deleting the
  // selection deletes each selected node with its subtree.
  long ADD(char* records, unsigned n, int redraw) override;
  void DELETESELECTED(int redraw) override;

  virtual long ADD(char* records, long parent, unsigned n, int redraw);
  virtual long GETFIRSTCHILDID(long index, unsigned kind);
  virtual long GETNEXTSIBLINGID(long index, unsigned kind);
  virtual long GETPARENTID(long index, unsigned kind);
  virtual void COLLAPSENODE(long index, unsigned kind);
  virtual void EXPANDNODE(long index, unsigned kind);
  virtual void MAKENODEVISIBLE(long item);
  virtual void EXPANDBRUNCH(long index, unsigned kind);
  virtual void COLLAPSEBRUNCH(long index, unsigned kind);

  HIERRECSENGINE* GETTREEENGINE() const;

 protected:
  void TOGGLELINE(long line);
  // The tree column's hit code at (x, y) on line in slot's column; -1 when there is none.
  int hit_at(long line, int slot, int x, int y);
};
