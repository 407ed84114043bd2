// The control library's public interface: start-up and exit, the window base class and the
// shared artist.
#pragma once

#include <windows.h>

#include <qvcontrols/bartist.h>
#include <qvcontrols/bubble.h>
#include <qvcontrols/vmicroscroll.h>
#include <qvcontrols/vsplitbar.h>
#include <qvcontrols/window.h>
#include <qvcontrols/vimagelist.h>
#include <qvcontrols/anibmp.h>
#include <qvcontrols/vcdib.h>
#include <qvcontrols/tabdlgctrl.h>
#include <qvcontrols/dlgsection.h>
#include <qvcontrols/vhitem.h>
#include <qvcontrols/vheader.h>
#include <qvcontrols/vstatusbar.h>
#include <qvcontrols/vtabbar.h>
#include <qvcontrols/recengine.h>
#include <qvcontrols/vformat.h>
#include <qvcontrols/recdraw.h>
#include <qvcontrols/vedit.h>
#include <qvcontrols/vitemtext.h>
#include <qvcontrols/vitemform.h>
#include <qvcontrols/vitembitmap.h>
#include <qvcontrols/vitemhiertree.h>
#include <qvcontrols/vlistview.h>

QV_CAPI BOOL LIBMAIN(HINSTANCE instance, WORD data_segment, WORD heap_size, LPSTR cmd_line);
QV_CAPI int WEP(int exit_type);
