// CEditVw: the view of the compose window. It puts the compose envelope (CEditDialog) above the
// attachment list in the view base's pane divider, loads the host's message into them (the
// document of a document send, the quoted original of a reply or forward, the signature), and
// carries the compose commands: attachments and dropped files, body insertions, drafts and
// templates through the host, the routing slip, the text-version option and Send.
#pragma once

#include "msgwindows/view_base.h"

class CEditDialog;

// Commands of the compose view.
enum : UINT {
  ID_EV_SEND = 550,
  ID_EV_SEND_ARTICLE = 33342,
  ID_EV_ADD_ATTACHMENTS = 33010,
  ID_EV_DELETE_ATTACHMENTS = 32776,
  ID_EV_MODIFY_ATTACHMENTS = 32777,
  ID_EV_INSERT_SIGNATURE = 552,
  ID_EV_INSERT_FILE = 551,
  ID_EV_IMPORT_FILE = 32774,
  ID_EV_INSERT_UUENCODED = 111,
  ID_EV_INSERT_ORIGINAL = 32794,
  ID_EV_INCLUDE_INDENTED = 32815,
  ID_EV_INCLUDE_BRACKETED = 32816,
  ID_EV_SMILEY_HAPPY = 530,
  ID_EV_SMILEY_WINK = 532,
  ID_EV_SPELLING = 33001,
  ID_EV_FILL_PARAGRAPH = 33002,
  ID_EV_SAVE_DRAFT = 32797,
  ID_EV_SAVE_TEMPLATE = 32798,
  ID_EV_ROUTE = 32796,
  ID_EV_INCLUDE_IMAGES = 32812,
  ID_EV_INCLUDE_TEXT_VERSION = 33369,
  ID_EV_HTML_MODE = 33348,
  ID_EV_HTML_MODE2 = 33350,
  ID_EV_TEXT_MODE = 33341,
  ID_EV_TEXT_MODE2 = 33351,
};

class CEditVw : public CViewBase {
  DECLARE_DYNCREATE(CEditVw)
 public:
  CEditVw();
  ~CEditVw() override;

  BOOL Create(LPCSTR class_name, LPCSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              CCreateContext* context) override;
  // Loading, once after creation.
  void OnInitialUpdate() override;
  // Before the frame asks the host to close: the message is built from the window and the
  // body's modified state folded into the window's flags.
  void CommitEdits() override;
  // Routes the HTML formatting commands, which have no message-map entries of their own.
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;

  // The user deleted the "Routing List" line: the slip goes and the message has none.
  int FreeRoutingSlip() override;

  CEditDialog* GetEditDialog() const;
  // Shows the attachment pane 70 pixels above the bottom when it is collapsed.
  void OpenAttachmentPane();

  // Send (edit_vw_send.cpp). While it runs the message is not built again and a window
  // destroyed meanwhile is not touched when it returns.
  BOOL IsSending() const;
  void NoteDestroyedWhileSending() const;
  void OnSend();
  void OnUpdateSend(CCmdUI* ui);

  // Attachments and dropped files.
  void OnAddAttachments();
  void OnDeleteAttachments();
  void OnModifyAttachments();
  void OnUpdateAttachmentsPresent(CCmdUI* ui);
  LRESULT OnDropFiles(WPARAM drop, LPARAM);
  void OnDestroy();

  // Body insertions.
  void OnInsertSignature();
  void OnUpdateInsertSignature(CCmdUI* ui);
  void OnInsertFile();
  void OnImportFile() {}
  void OnUpdateImportFile(CCmdUI* ui) { ui->Enable(FALSE); }
  void OnInsertUuencoded();
  void OnUpdateInsertUuencoded(CCmdUI* ui);
  // The uuencoded form of the file inserted into the body through a temporary "~tmp" file,
  // which is deleted again whatever happens; TRUE when the text was inserted.
  BOOL InsertUuencodedFile(LPCSTR path);
  void OnInsertOriginal();
  void OnUpdateInsertOriginal(CCmdUI* ui);
  void OnIncludeIndented();
  void OnIncludeBracketed();
  void OnUpdateIncludeOriginal(CCmdUI* ui);
  void OnSmiley(UINT id);
  void OnUpdateSmiley(CCmdUI* ui);
  void OnSpelling();
  void OnFillParagraph();
  void OnUpdateTextMode(CCmdUI* ui);

  // Drafts, templates, routing.
  void OnSaveDraft() { SaveThroughHost(FALSE); }
  void OnSaveTemplate() { SaveThroughHost(TRUE); }
  void OnUpdateSaveDraft(CCmdUI* ui);
  void OnUpdateSaveTemplate(CCmdUI* ui);
  void OnRoute();
  void OnUpdateRoute(CCmdUI* ui);

  // HTML options.
  void OnIncludeImages();
  void OnUpdateIncludeImages(CCmdUI* ui);
  void OnIncludeTextVersion();
  void OnUpdateIncludeTextVersion(CCmdUI* ui);
  void OnEditingMode() {}
  void OnUpdateHtmlMode(CCmdUI* ui);
  void OnUpdateTextModeRadio(CCmdUI* ui);
  void OnHtmlFormatCommand(UINT id);
  void OnUpdateHtmlFormatCommand(CCmdUI* ui);
  void OnUpdateNothing(CCmdUI*) {}
  void OnUpdateModuleItem(CCmdUI* ui);

 protected:
  void SaveThroughHost(BOOL as_template);
  void UpdateSaveItem(CCmdUI* ui, DWORD saved, DWORD saved_other, UINT update_text, UINT save_text);
  BOOL TextMode();
  HWND FrameHandle();
  // The compose envelope's recipient list: the routing line added once, or removed.
  void ShowRoutingEntry(BOOL present);
  DECLARE_MESSAGE_MAP()
};

