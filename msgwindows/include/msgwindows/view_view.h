// CViewView: the view of a read window. Over the view base it adds moving to the next or
// previous message, replies and forwards through the host, the host's folder actions, the
// routing-slip actions, the HTML and text body switch, the browser-navigation option, the
// header and collapse toggles and the envelope's address, uudecode and picon commands.
#pragma once

#include "msgwindows/host_interfaces.h"
#include "msgwindows/view_base.h"

class CViewDialog;

// Commands of the read window.
enum : UINT {
  ID_VV_MARK = 33000,
  ID_VV_DELETE = 33003,
  ID_VV_FORWARD = 33004,
  ID_VV_SHOW_HEADER = 33005,
  ID_VV_NEXT = 33006,
  ID_VV_PREV = 33007,
  ID_VV_SET_FLAG = 33008,
  ID_VV_MOVE = 33011,
  ID_VV_REPLY_SENDER = 33013,
  ID_VV_NAVIGATE_BROWSER = 33014,
  ID_VV_SAVE_FROM = 113,
  ID_VV_SAVE_RECIPIENTS = 119,
  ID_VV_VIEW_ATTACHMENTS = 102,
  ID_VV_SAVE_ATTACHMENTS = 103,
  ID_VV_UUDECODE = 156,
  ID_VV_REMOVE_LOCAL = 32799,
  ID_VV_DOWNLOAD = 32770,
  ID_VV_SAVE_PICON = 32795,
  ID_VV_ROUTE_ON = 32801,
  ID_VV_ROUTING_INFO = 32802,
  ID_VV_BLOCK_ROUTE = 32803,
  ID_VV_VIEW_HTML = 33332,
  ID_VV_VIEW_HTML2 = 33350,
  ID_VV_VIEW_TEXT = 33349,
  ID_VV_VIEW_TEXT2 = 33351,
  ID_VV_REPLY_ALL = 32807,
  ID_VV_REPLY_GROUP = 32810,
  ID_VV_REPLY_ALL_GROUPS = 32809,
  ID_VV_REPLY = 32792,
  ID_VV_TOGGLE_ENVELOPE = 33352,
  kReplyKind = 54,    // the subject prefix string "Re: "
  kForwardKind = 55,  // "Fw: "
};

class CViewView : public CViewBase {
  DECLARE_DYNCREATE(CViewView)
 public:
  CViewView();
  ~CViewView() override;

  BOOL Create(LPCSTR class_name, LPCSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              CCreateContext* context = nullptr) override;
  void OnInitialUpdate() override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;

  // Opens the reply (kind 54) or forward (55) through the host with the given copy of the
  // window's flags (released here).
  void StartReplyOrForward(int kind, IEDITVIEWFLAGS* new_flags);
  // Fills the message object the host returned for the new window with a copy of this
  // window's message; 0 when no copy could be built.
  int FillReplyMessage(IEDITVIEWBASIC* basic, IEDITVIEWFLAGS* new_flags);

  CViewDialog* Envelope() const;

  void OnPrevMessage();
  void OnNextMessage();
  void OnUpdatePrevMessage(CCmdUI* ui);
  void OnUpdateNextMessage(CCmdUI* ui);
  void OnShowHeader();
  void OnUpdateShowHeader(CCmdUI* ui);
  void OnSaveFromAddress();
  void OnSaveRecipientAddresses();
  void OnSavePersonalIcon();
  void OnSaveAttachments();
  void OnUpdateSaveAttachments(CCmdUI* ui);
  void OnUpdateSavePersonalIcon(CCmdUI* ui);
  void OnMark();
  void OnUpdateMark(CCmdUI* ui);
  void OnSetFlag();
  void OnUpdateSetFlag(CCmdUI* ui);
  void OnDelete();
  void OnUpdateDelete(CCmdUI* ui);
  void OnDownload();
  void OnUpdateDownload(CCmdUI* ui);
  void OnRemoveLocalCopy();
  void OnUpdateRemoveLocalCopy(CCmdUI* ui);
  void OnMoveToFolder();
  void OnUpdateMoveToFolder(CCmdUI* ui);
  void OnUudecode();
  void OnRouteOn();
  void OnBlockRoute();
  void OnRoutingInfo();
  void OnUpdateRouting(CCmdUI* ui);
  void OnViewInHtml();
  void OnViewInText();
  void OnUpdateViewInHtml(CCmdUI* ui);
  void OnUpdateViewInText(CCmdUI* ui);
  void OnNavigateWithBrowser();
  void OnUpdateNavigateWithBrowser(CCmdUI* ui);
  void OnReply();
  void OnReplySender();
  void OnReplyAll();
  void OnReplyCurrentGroup();
  void OnReplyAllGroups();
  void OnForward();
  void OnToggleEnvelope();
  void OnUpdateToggleEnvelope(CCmdUI* ui);
  void OnUpdateModuleItem(CCmdUI* ui);
  void OnSize(UINT type, int cx, int cy);

  WORD m_bRouteDone = 0;
  WORD m_bEnvelopeCollapsed = 0;

 private:
  // A copy of the window's flags (null without flags or memory).
  IEDITVIEWFLAGS* CopyFlags();
  // A reply of the given kind (group 3 bit) on a copy of the flags.
  void ReplyOfKind(DWORD kind_bit);
  // Runs one of the host's folder operations (ask 0 or 1); -1 without the interface.
  HRESULT FolderCall(UINT id, int ask);
  HRESULT RouteCall(UINT id, int ask);
  void SwitchBody(BOOL to_html);
  bool m_bInNext = false;
  bool m_bInPrev = false;
  DECLARE_MESSAGE_MAP()
};
