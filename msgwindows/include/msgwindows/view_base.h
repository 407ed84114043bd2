// The view class both message windows share: the host's interfaces and message, the original
// kept for replies, the attachment list and the pane divider, the routing-slip registration,
// building the outgoing message, saving and appending, message-processor modules and the edit
// and picon commands. The compose and message views derive from it.
#pragma once

#include <afxwin.h>
#include <qvheaders.h>

#include "msgwindows/host_interfaces.h"

class CAttachList;
class CPaneDivider;
struct tagQVSLIPINFO;

// What the view asks of its envelope pane (the compose or view envelope, both CDialogBase).
class CViewEnvelope {
 public:
  virtual CWnd* GetPaneWindow() = 0;
  virtual void UpdateModifiedFlag() = 0;
  virtual void DeleteTempFiles() = 0;
  virtual void StoreToMessage(MessageRecord* message, int store_flag) = 0;
  virtual void AddEmbeddedParts(MessageRecord* message) = 0;
  virtual void SetEditorCaret(long line, int column) = 0;
  virtual void GetEditorCaret(long* line, int* column) = 0;
  // The text body (the selection when there is one); FALSE without a text body.
  virtual BOOL GetEditorText(CString& out, BOOL* selection) = 0;
  virtual void InsertEditorText(LPCSTR text, BOOL selection) = 0;
  virtual void ApplyViewState(IEDITVIEWBASIC* basic, IEDITVIEWFLAGS* flags, BOOL new_message) = 0;
  virtual void EditCommand(UINT command) = 0;  // copy, cut, paste, undo, find, replace, repeat, select all
  virtual void RepaintPicon(CWnd* window) = 0;
  virtual void ShowPicon(BOOL show) = 0;
  virtual BOOL IsHtmlBodyVisible() = 0;

 protected:
  ~CViewEnvelope() = default;
};

class CViewBase : public CView {
  DECLARE_DYNCREATE(CViewBase)
 public:
  CViewBase();
  ~CViewBase() override;

  void OnDraw(CDC*) override {}
  void OnInitialUpdate() override;
  void OnActivateFrame(UINT state, CFrameWnd* frame) override;
  virtual void ChangeMessage(IEDITVIEWBASIC* basic, IEDITVIEWFLAGS* flags, BOOL new_message);
  virtual void CommitEdits();
  virtual void ReleaseTempFiles();
  // Commands the frame offers the view first (processor modules); TRUE when handled.
  virtual BOOL HandleCommand(WPARAM wparam, LPARAM lparam);

  MessageRecord* BuildMessage(int store_flag);
  void AddRoutingSlipToMessage(MessageRecord* message);
  int FreeRoutingSlip();
  void OnOpenAttachments();
  void RepaintPicon(CWnd* window);
  // Takes the host's message (a record or a file to read) into m_pMessage.
  void TakeMessageFromHost();
  // Writes the built message to the end of a file with an empty line between header and body
  // and a line end after the body. FALSE when nothing could be written.
  BOOL AppendMessageToFile(LPCSTR path);
  BOOL SaveMessageToFile(LPCSTR path);
  // Runs the processor module owning the command over the text body; TRUE when one owns it.
  BOOL RunProcessorModule(UINT command);
  void SetEnvelope(CViewEnvelope* envelope) { m_pEnvelope = envelope; }
  CPaneDivider* GetPaneDivider() const { return m_pPaneDivider; }
  CAttachList* GetAttachList() const { return m_pAttachList; }

  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnSetFocus(CWnd* old);
  void OnCloseMessage();
  void OnSaveToFile();
  void OnAppendToFile();
  void OnViewAttachments();
  void OnUpdateViewAttachments(CCmdUI* ui);
  void OnShowMessageInfo();
  void OnPiconSettings();
  void OnShowPicon();
  void OnUpdateShowPicon(CCmdUI* ui);
  void OnEditCommand(UINT id);
  void OnEditCommand33009();
  void OnEditCommand32779();
  void OnUpdateEditCommand(CCmdUI* ui);
  void OnUpdateProxySettings(CCmdUI* ui);

  int16_t m_nPrintCharWidth = 0;
  int16_t m_nPrintLineHeight = 0;
  const char* m_lpPrintPos = nullptr;
  CFont* m_pPrintFont = nullptr;
  WORD m_bHasRoutingSlip = 0;
  void* m_hSlipRegistration = nullptr;  // the routing-slip registration
  tagQVSLIPINFO* m_pRoutingSlip = nullptr;
  HWND m_hwndLastFocus = nullptr;
  MessageRecord* m_pMessage = nullptr;
  MessageRecord* m_pOriginalMessage = nullptr;
  IEDITVIEWBASIC* m_pBasic = nullptr;
  IEDITVIEWFLAGS* m_pFlags = nullptr;
  CPaneDivider* m_pPaneDivider = nullptr;
  CViewEnvelope* m_pEnvelope = nullptr;
  CAttachList* m_pAttachList = nullptr;
  // A record the view read from the host's file is its own (freed with the view).
  MessageRecord* m_pOwnedMessage = nullptr;

 protected:
  bool IsFlag(EV_FLAG_GRPID group, DWORD bits) const { return EvFlag(m_pFlags, group, bits); }
  DECLARE_MESSAGE_MAP()
};
