// The message edit/view library's application object: it registers the window class every
// message window uses ("QVEditView"), keeps the printer all message windows share, and at
// unload frees what the library loaded by name (the address book library among them).
#pragma once

#include <afxwin.h>

class ProcessorModuleHost;

class CEditViewApp : public CWinApp {
 public:
  CEditViewApp();
  BOOL InitInstance() override;
  int ExitInstance() override;
  // Lets the user choose the printer that every message window prints on; the choice is kept
  // until the library is unloaded.
  void DoPrinterSetup();

  ProcessorModuleHost* m_pModuleHost = nullptr;
  WORD m_wReserved = 0;  // no operation sets it
};

// The one application object (made on first use, so it exists before the module starts).
CEditViewApp& GetEditViewApp();

// For the life of the object the application's main window is the given window (the task's top
// window, which the framework's print and printer-setup dialogs take as their owner); a window
// no object wraps yet is wrapped for that time only. The old main window comes back at the end.
class CTemporaryMainWindow {
 public:
  explicit CTemporaryMainWindow(HWND window);
  ~CTemporaryMainWindow();
  CTemporaryMainWindow(const CTemporaryMainWindow&) = delete;
  CTemporaryMainWindow& operator=(const CTemporaryMainWindow&) = delete;
  CWnd* Window() const { return m_pWindow; }

 private:
  CWnd* m_pOldMain;
  CWnd* m_pWindow;
  CWnd m_wrapper;
};

// Module start and end of the message windows, called from the library's start-up and exit.
BOOL StartEditViewApp(HINSTANCE instance);
void EndEditViewApp();

#define EDITVIEW_CLASS_NAME "QVEditView"

// The address book calls (CallSaveAddress, CallToListDlg, CallEnhancedAddrValidation) share one
// handle of "qvcontacts.dll"; they live with the message content services (msgcontent.h).
