// What the attachment pane tests share: decoded content blocks, a window side that counts the
// pane's commands and views, and a frame window holding a pane of either kind.
#pragma once

#include <platform/ui_testing.h>
#include <qvhelpers.h>

#include <memory>
#include <string>

#include "fake_host.h"
#include "msgcontent/attach_list.h"

namespace mctest {

// A decoded content block as a part's decoding leaves it (owned by the node it is given to).
inline AttachmentData* content_of(const std::string& bytes) {
  auto* data = static_cast<AttachmentData*>(QV_MALLOC(sizeof(AttachmentData)));
  data->data = static_cast<char*>(QV_MALLOC(static_cast<LONG>(bytes.size() + 1)));
  memcpy(data->data, bytes.data(), bytes.size());
  data->data[bytes.size()] = '\0';
  data->length = static_cast<DWORD>(bytes.size());
  data->status = 0;
  return data;
}

// A node made from a decoded part.
inline CAttachItem* part_node(const char* name, const char* type, const char* subtype, const std::string& bytes,
                              int16_t level = 0) {
  auto* node = new CAttachItem(name, CAttachList::IconForType(MimeTypeCodeFromName(type)), level);
  node->SetFromPart(name, type, subtype, content_of(bytes));
  return node;
}

// The window's side of the pane: its delete command deletes the selection as the compose
// window's does; opening and views are counted.
class PaneEnvelope : public FakeEnvelope {
 public:
  CAttachList* pane = nullptr;
  int deletes = 0, opens = 0, views = 0;
  std::string viewed;
  void OnDeleteAttachment() override {
    ++deletes;
    CAttachList::DeleteSelected(pane);
  }
  void OnOpenAttachments() override { ++opens; }
  BOOL ViewMessage(HWND, LPCSTR file, HWND*) override {
    ++views;
    viewed = file;
    return TRUE;
  }
};

// A frame window with the pane in it; window_kind is flag group 0's bit (0x1 view, 0x2
// compose).
class PaneHolder {
 public:
  bool open(DWORD window_kind) {
    flags_ = CEDITVIEWFLAGS::Create();
    if (window_kind) flags_->SETEDITVIEWFLAG(0, window_kind);
    if (!frame_.CreateEx(0, nullptr, "Message", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 640, 240, nullptr, nullptr)) return false;
    pane_ = std::make_unique<CAttachList>(flags_);
    envelope_.pane = pane_.get();
    pane_->SetEnvelope(&envelope_);
    if (!pane_->Create(&frame_, 0, pane_.get())) return false;
    ::MoveWindow(pane_->m_hWnd, 0, 0, 600, 200, TRUE);
    platform::testing::clear_message_boxes();
    platform::testing::clear_dialog_handlers();
    platform::testing::clear_shown_dialogs();
    return true;
  }
  void close() {
    platform::testing::clear_dialog_handlers();
    pane_.reset();
    if (frame_.m_hWnd) frame_.DestroyWindow();
    if (flags_) flags_->Release();
    flags_ = nullptr;
  }
  void select_only(std::initializer_list<int> rows) {
    ::SendMessage(pane_->m_hWnd, LB_SETSEL, FALSE, -1);
    for (int r : rows) pane_->SelectRow(r);
  }
  CAttachItem* add(const char* name, const char* type, const char* subtype, const std::string& bytes) {
    CAttachItem* node = part_node(name, type, subtype, bytes);
    pane_->AppendRow(node);
    return node;
  }

  CWnd frame_;
  IEDITVIEWFLAGS* flags_ = nullptr;
  PaneEnvelope envelope_;
  std::unique_ptr<CAttachList> pane_;
};

}  // namespace mctest
