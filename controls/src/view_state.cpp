// The reader of a painting view's state word, installed by the list view.
#include "view_state.h"

namespace {
VIEWSTATEREADER g_reader = nullptr;
}

void qvcontrols_set_view_state_reader(VIEWSTATEREADER reader) { g_reader = reader; }

unsigned qvcontrols_view_state(long owner) { return owner && g_reader ? g_reader(owner) : 0u; }
