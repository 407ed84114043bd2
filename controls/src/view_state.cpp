// The reader of a painting view's state word, installed by the list view.
#include "view_state.h"

namespace {
VIEWSTATEREADER g_reader = nullptr;
}

void qvcontrols_set_view_state_reader(VIEWSTATEREADER reader) { g_reader = reader; }

unsigned qvcontrols_view_state(long owner) { return owner && g_reader ? g_reader(owner) : 0u; }

namespace {
TREEPARENTREADER g_tree_reader = nullptr;
}

void qvcontrols_set_tree_reader(TREEPARENTREADER reader) { g_tree_reader = reader; }

bool qvcontrols_tree_parent(long owner, long item, long* parent, unsigned* parentState) {
  return owner && g_tree_reader && g_tree_reader(owner, item, parent, parentState);
}
