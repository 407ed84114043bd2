// The one entry through which the suite's code sees the layer in place of 16-bit Windows.
#pragma once

#include <win/types.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/tasks.h>
#include <win/user.h>
#include <win/sysinfo.h>
