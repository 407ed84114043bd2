#include "textedit_fixture.h"
