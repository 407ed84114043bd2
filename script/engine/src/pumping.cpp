// Message pumping while a script runs: from Yield and pmsg, and from the engine's yield
// callback with automatic pumping on; the host's pre-translate and pump hooks.
#include "qvbasic_internal.h"

using qvbasic::check;
using qvbasic::en;
using qvbasic::engine;

void CQVEXECUTER::PUMPMESSAGESCALLBACK(QV_YIELDLEVEL level) {
  if (m_pfnPump) {
    m_pfnPump();
    return;
  }
  MSG msg;
  while (!m_wStop && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The host's own loop must still see it once the script is over.
      m_wStop = 1;
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (taken_before_dispatch(&msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
  for (LONG count = 0; !m_wStop && !::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE); ++count)
    if (!ONIDLE(count)) break;
  if (!m_wStop && level == 3) ::WaitMessage();
}

// The host's pre-translate hook, then the player's accelerators and its Watch dialog.
bool CQVEXECUTER::taken_before_dispatch(MSG* msg) {
  if (m_pfnPreTranslate && m_pfnPreTranslate(msg)) return true;
  HWND player = GETFRAMEWINDOW();
  if (player && m_hAccel && ::TranslateAccelerator(player, m_hAccel, msg)) return true;
  HWND watch = GETFRAMEDIALOGWINDOW();
  return watch && ::IsDialogMessage(watch, msg);
}

void CQVEXECUTER::ENABLEAUTOPUMPMSG() {
  SETFLAG(QVEXECUTER_AUTOPUMP);
  check(en(engine().set_yield, m_lContext, &YIELDCALLBACK));
}

void CQVEXECUTER::DISABLEAUTOPUMPMSG() {
  CLEARFLAG(QVEXECUTER_AUTOPUMP);
  check(en(engine().set_yield, m_lContext, static_cast<ENYIELDCALLBACK>(nullptr)));
}

void CQVEXECUTER::SETPRETRANSLATEMESSAGEPROC(QVHSQ_PRETRANSLATEPROC hook) { m_pfnPreTranslate = hook; }
void CQVEXECUTER::RESETPRETRANSLATEMESSAGEPROC() { m_pfnPreTranslate = nullptr; }
void CQVEXECUTER::SETPUMPMESSAGEPROC(QVHSQ_PUMPPROC hook) { m_pfnPump = hook; }
void CQVEXECUTER::RESETPUMPMESSAGEPROC() { m_pfnPump = nullptr; }
