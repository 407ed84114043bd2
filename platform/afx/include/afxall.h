// Every part of the framework in one include.
#pragma once

#include <afx.h>
#include <afxcoll.h>
#include <afxwin.h>
#include <afxext.h>
#include <afxdlgs.h>
#include <afxole.h>
