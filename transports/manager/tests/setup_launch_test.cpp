#include "carriermgr.h"
