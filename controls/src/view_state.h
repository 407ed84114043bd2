// The formats' view of the list view that paints them: its current-state word, read through
// the drawing argument owner. The list view installs the reader; without one (a row painter
// with no view, or a null owner) every owner reads as 0: unfocused.
#pragma once

#define VLST_FOCUS 0x10

typedef unsigned (*VIEWSTATEREADER)(long owner);

void qvcontrols_set_view_state_reader(VIEWSTATEREADER reader);
unsigned qvcontrols_view_state(long owner);

// The tree a painting tree view shows: the parent of an item and that parent's state word.
// False when owner is not a tree view (then no ancestor is read).
typedef bool (*TREEPARENTREADER)(long owner, long item, long* parent, unsigned* parentState);

void qvcontrols_set_tree_reader(TREEPARENTREADER reader);
bool qvcontrols_tree_parent(long owner, long item, long* parent, unsigned* parentState);
