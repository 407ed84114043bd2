// The one entry through which the suite's code sees the layer in place of 16-bit Windows.
#pragma once

#include <win/types.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/tasks.h>
#include <win/user.h>
#include <win/sysinfo.h>
#include <win/gdi.h>
#include <win/paint.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/menus.h>
#include <win/clipboard.h>
#include <win/hooks.h>
#include <win/dde.h>
