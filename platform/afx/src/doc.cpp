// Documents and document templates.
#include <afxwin.h>

#include <cstring>

// ======================================================================================
// CDocument
// ======================================================================================
IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
  ON_COMMAND(ID_FILE_CLOSE, OnFileClose)
  ON_COMMAND(ID_FILE_SAVE, OnFileSave)
  ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
END_MESSAGE_MAP()

CDocument::CDocument() : m_pDocTemplate(nullptr), m_bModified(FALSE), m_bAutoDelete(TRUE), m_bEmbedded(FALSE) {}

// Every view's back pointer is cleared before the template lets go of the document, so neither
// side keeps a pointer to freed memory. RemoveDocument is virtual, so a single or multiple
// template also updates its own record of open documents.
CDocument::~CDocument() {
  // Views that outlive their document forget it.
  for (POSITION p = m_viewList.GetHeadPosition(); p;) {
    CView* v = static_cast<CView*>(m_viewList.GetNext(p));
    v->m_pDocument = nullptr;
  }
  if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCSTR title) {
  m_strTitle = title;
  // Frames showing this document take the new title.
  for (POSITION p = GetFirstViewPosition(); p;) {
    CView* v = GetNextView(p);
    CFrameWnd* f = v->GetParentFrame();
    if (f) f->OnUpdateFrameTitle(TRUE);
  }
}

// The title is what follows the last backslash or colon, whichever comes later. In
// "C:\DOCS\REPORT.TXT" the colon is at 1 and the last backslash at 7, so the title is
// "REPORT.TXT". In "A:NOTE.TXT" there is no backslash (-1), the colon at 1 wins and the title is
// "NOTE.TXT". A bare name is kept whole.
void CDocument::SetPathName(LPCSTR path, BOOL) {
  m_strPathName = path;
  CString title = m_strPathName;
  int cut = title.ReverseFind('\\');
  int colon = title.ReverseFind(':');
  if (colon > cut) cut = colon;
  if (cut >= 0) title = title.Mid(cut + 1);
  SetTitle(title);
}

POSITION CDocument::GetFirstViewPosition() const { return m_viewList.GetHeadPosition(); }

CView* CDocument::GetNextView(POSITION& position) const { return static_cast<CView*>(m_viewList.GetNext(position)); }

// The sender is skipped because it made the change and already shows it. A null sender matches no
// view, so every view is updated.
void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hint_object) {
  for (POSITION p = GetFirstViewPosition(); p;) {
    CView* v = GetNextView(p);
    if (v != sender) v->OnUpdate(sender, hint, hint_object);
  }
}

// Adding the same view twice is ignored, which keeps one entry per view so that RemoveView needs
// to take out only one. The list entry and the view's m_pDocument are always set together.
void CDocument::AddView(CView* view) {
  if (!view || m_viewList.Find(view)) return;
  m_viewList.AddTail(view);
  view->m_pDocument = this;
  OnChangedViewList();
}

// Removing the last view can end the document: OnChangedViewList then calls OnCloseDocument, which
// deletes the object when m_bAutoDelete is set. The notification therefore comes last here, and a
// caller must not touch the document afterwards unless it knows that views remain or the flag is
// off.
void CDocument::RemoveView(CView* view) {
  POSITION p = m_viewList.Find(view);
  if (!p) return;
  m_viewList.RemoveAt(p);
  view->m_pDocument = nullptr;
  OnChangedViewList();
}

void CDocument::OnChangedViewList() {
  // A document whose last view went away is closed.
  if (m_viewList.IsEmpty() && m_bAutoDelete) OnCloseDocument();
}

// Only the frame that is the last to show the document has to ask about unsaved changes. A view
// without a parent frame does not count as another frame.
BOOL CDocument::CanCloseFrame(CFrameWnd* frame) {
  // Another frame still shows this document: the frame may close.
  for (POSITION p = GetFirstViewPosition(); p;) {
    CView* v = GetNextView(p);
    CFrameWnd* f = v->GetParentFrame();
    if (f && f != frame) return TRUE;
  }
  return SaveModified();
}

// TRUE means the caller may go on and discard or close the document. An unmodified document passes
// without a prompt, No passes without saving, Cancel stops the caller, and Yes passes only if
// DoSave succeeds.
BOOL CDocument::SaveModified() {
  if (!IsModified()) return TRUE;
  // The prompt names the document by its path, else by its title, else as "Untitled".
  CString name = m_strPathName.IsEmpty() ? m_strTitle : m_strPathName;
  if (name.IsEmpty()) name = "Untitled";
  CString prompt;
  AfxFormatString1(prompt, AFX_IDP_ASK_TO_SAVE, name);
  switch (AfxMessageBoxIn(AfxGetAppOf(this), prompt, MB_YESNOCANCEL, AFX_IDP_ASK_TO_SAVE)) {
    case IDCANCEL: return FALSE;
    case IDYES: return DoSave(m_strPathName.IsEmpty() ? nullptr : (LPCSTR)m_strPathName);
    default: return TRUE;
  }
}

void CDocument::OnCloseDocument() {
  // Closing the frames deletes the views; the document goes last.
  BOOL auto_delete = m_bAutoDelete;
  // While the flag is off, the RemoveView calls set off by closing views cannot make
  // OnChangedViewList enter this function again and delete the document in the middle of the loop.
  m_bAutoDelete = FALSE;
  while (!m_viewList.IsEmpty()) {
    CView* v = static_cast<CView*>(m_viewList.GetHead());
    CFrameWnd* f = v->GetParentFrame();
    if (f && f->m_hWnd) {
      f->DestroyWindow();
    } else {
      RemoveView(v);
      if (v->m_hWnd) v->DestroyWindow();
    }
    // Each pass must shorten the list or the loop would not end. If closing the frame or view left
    // v at the head, its entry is dropped here. The pointer is only compared, not followed, since
    // the view may be gone by now.
    if (!m_viewList.IsEmpty() && m_viewList.GetHead() == v) m_viewList.RemoveHead();
  }
  m_bAutoDelete = auto_delete;
  // Contents are released while the object is still whole, so an override of DeleteContents in a
  // derived class still runs; from the destructor of CDocument it would not. The caller's
  // m_bAutoDelete decides whether the object goes too, which requires that it was created with
  // new.
  DeleteContents();
  if (m_bAutoDelete) delete this;
}

// With the path emptied, the document counts as never saved, and a later save cannot fall back on
// the previous file's name. The title is left alone; the templates set it before they call this.
BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.Empty();
  SetModifiedFlag(FALSE);
  return TRUE;
}

// The file is opened before the old contents are dropped, so a path that cannot be opened leaves
// the current document as it was. Once loading has begun the old contents are gone, and a failure
// leaves an empty document.
BOOL CDocument::OnOpenDocument(LPCSTR path) {
  CFileException fe;
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &fe)) {
    ReportSaveLoadException(path, &fe, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
    return FALSE;
  }
  DeleteContents();
  // The document counts as modified while it loads and is marked unmodified only after Serialize
  // and Close have both succeeded.
  SetModifiedFlag(TRUE);
  try {
    // With bNoFlushOnDelete the archive's destructor does no flushing while an exception unwinds,
    // so the normal path has to call Close itself.
    CArchive ar(&file, CArchive::load | CArchive::bNoFlushOnDelete);
    Serialize(ar);
    ar.Close();
  } catch (CException* e) {
    file.Abort();
    DeleteContents();
    ReportSaveLoadException(path, e, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
    e->Delete();
    return FALSE;
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnSaveDocument(LPCSTR path) {
  CFileException fe;
  CFile file;
  if (!file.Open(path, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive, &fe)) {
    ReportSaveLoadException(path, &fe, TRUE, AFX_IDP_INVALID_FILENAME);
    return FALSE;
  }
  try {
    CArchive ar(&file, CArchive::store | CArchive::bNoFlushOnDelete);
    Serialize(ar);
    ar.Close();
    file.Close();
  } catch (CException* e) {
    file.Abort();
    ReportSaveLoadException(path, e, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
    e->Delete();
    return FALSE;
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}

// A CUserException is passed over silently, as by convention the user has already been told or has
// cancelled. Otherwise the exception's own text is shown, and the string default_id is used only
// when there is none.
void CDocument::ReportSaveLoadException(LPCSTR, CException* e, BOOL, UINT default_id) {
  if (e && e->IsKindOf(RUNTIME_CLASS(CUserException))) return;
  char text[512];
  CString message;
  if (e && e->GetErrorMessage(text, sizeof text)) {
    message = text;
  } else {
    message.LoadStringIn(AfxGetModuleOf(this), default_id);
  }
  AfxMessageBoxIn(AfxGetAppOf(this), message, MB_ICONEXCLAMATION, default_id);
}

// A null or empty path means the document's present path. The document takes on the new path and
// title only after the save has succeeded, and only if replace is set; without replace the file is
// written as a copy and the document keeps its name.
BOOL CDocument::DoSave(LPCSTR path, BOOL replace) {
  CString name = path ? path : "";
  if (name.IsEmpty()) {
    name = m_strPathName;
    if (name.IsEmpty()) return FALSE;  // no file dialog is put up here: a name is needed
  }
  if (!OnSaveDocument(name)) return FALSE;
  if (replace) SetPathName(name);
  return TRUE;
}

// Commands go first to the document's own message map and then to its template, so a document
// handler takes precedence over one in the template.
BOOL CDocument::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (m_pDocTemplate && m_pDocTemplate->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return FALSE;
}

void CDocument::OnFileClose() {
  if (!SaveModified()) return;
  // This may delete the document, so nothing may follow it.
  OnCloseDocument();
}

void CDocument::OnFileSave() { DoSave(m_strPathName.IsEmpty() ? nullptr : (LPCSTR)m_strPathName); }
void CDocument::OnFileSaveAs() { DoSave(nullptr); }

// ======================================================================================
// CDocTemplate
// ======================================================================================
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT id_resource, CRuntimeClass* doc_class, CRuntimeClass* frame_class,
                           CRuntimeClass* view_class)
    : m_nIDResource(id_resource), m_pDocClass(doc_class), m_pFrameClass(frame_class), m_pViewClass(view_class),
      m_hResource(nullptr) {
  char buf[1024];
  // The template's strings come from the module of the document class, else any module.
  m_hResource = AfxGetTaskResourceHandle();
  // If the string cannot be loaded, m_strDocStrings stays empty and GetDocString returns FALSE for
  // every index.
  if (AfxLoadStringIn(m_hResource, id_resource, buf, sizeof buf) > 0) m_strDocStrings = buf;
}

CDocTemplate::~CDocTemplate() = default;

void CDocTemplate::AddDocument(CDocument* doc) {
  if (doc) doc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* doc) {
  if (doc && doc->m_pDocTemplate == this) doc->m_pDocTemplate = nullptr;
}

// The template string is a list of fields separated by newlines, and index says how many newlines
// to skip. With "Main\nSheet\nSheet File", index 1 gives "Sheet". A missing field and an empty one
// both return FALSE with out empty, so callers can use one fallback for both.
BOOL CDocTemplate::GetDocString(CString& out, DocStringIndex index) const {
  out.Empty();
  LPCSTR p = m_strDocStrings;
  for (int i = 0; i < (int)index; ++i) {
    p = strchr(p, '\n');
    if (!p) return FALSE;
    ++p;
  }
  LPCSTR end = strchr(p, '\n');
  out = CString(p, end ? (int)(end - p) : (int)strlen(p));
  return !out.IsEmpty();
}

// The class is known only at run time, so the created object is checked before the cast. An object
// of another kind is deleted, and a null result passes through the same branch because deleting
// null does nothing. The new document is already registered with the template when it is returned.
CDocument* CDocTemplate::CreateNewDocument() {
  if (!m_pDocClass) return nullptr;
  CObject* o = m_pDocClass->CreateObject();
  CDocument* doc = o && o->IsKindOf(RUNTIME_CLASS(CDocument)) ? static_cast<CDocument*>(o) : nullptr;
  if (!doc) {
    delete o;
    return nullptr;
  }
  AddDocument(doc);
  return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd* other) {
  if (!m_pFrameClass) return nullptr;
  // The context tells the frame which view class to create and which document to connect it to. It
  // lives on the stack, so it is valid only during LoadFrameIn.
  CCreateContext context;
  context.m_pCurrentFrame = other;
  context.m_pCurrentDoc = doc;
  context.m_pNewViewClass = m_pViewClass;
  context.m_pNewDocTemplate = this;
  CObject* o = m_pFrameClass->CreateObject();
  CFrameWnd* frame = o && o->IsKindOf(RUNTIME_CLASS(CFrameWnd)) ? static_cast<CFrameWnd*>(o) : nullptr;
  if (!frame) {
    delete o;
    return nullptr;
  }
  // A frame that fails to come up has freed itself (PostNcDestroy).
  if (!frame->LoadFrameIn(m_hResource, m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context))
    return nullptr;
  return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL make_visible) {
  if (frame) frame->InitialUpdateFrame(doc, make_visible);
}

// Stops at the first document whose user cancels or whose save fails. Documents handled before
// that one stay saved.
BOOL CDocTemplate::SaveAllModified() {
  for (POSITION p = GetFirstDocPosition(); p;) {
    CDocument* d = GetNextDoc(p);
    if (!d->SaveModified()) return FALSE;
  }
  return TRUE;
}

void CDocTemplate::CloseAllDocuments(BOOL) {
  POSITION p = GetFirstDocPosition();
  while (p) {
    CDocument* d = GetNextDoc(p);
    d->OnCloseDocument();
    // Closing a document normally deletes it, and its destructor takes it out of the template, so
    // the position fetched by GetNextDoc may be stale. The walk starts again from the front each
    // time and ends when no document is left.
    p = GetFirstDocPosition();
  }
}

// An open document with the same path, compared without regard to case, wins over the extension.
// Next, the end of the path is compared with the template's filter extension: with ".txt",
// "C:\NOTES.TXT" gives yesAttemptNative. Everything else, a null path included, gives
// yesAttemptForeign.
CDocTemplate::Confidence CDocTemplate::MatchDocType(LPCSTR path, CDocument*& match) {
  match = nullptr;
  for (POSITION p = GetFirstDocPosition(); p;) {
    CDocument* d = GetNextDoc(p);
    if (path && d->GetPathName().CompareNoCase(path) == 0) {
      match = d;
      return yesAlreadyOpen;
    }
  }
  CString ext;
  if (path && GetDocString(ext, filterExt) && !ext.IsEmpty()) {
    CString p = path;
    if (p.GetLength() >= ext.GetLength() && p.Right(ext.GetLength()).CompareNoCase(ext) == 0) return yesAttemptNative;
  }
  return yesAttemptForeign;
}

BOOL CDocTemplate::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// The frame and its views come first and the contents second. InitialUpdateFrame runs last, so the
// first update of the views finds the document already filled.
static CDocument* open_with(CDocTemplate* t, CDocument* doc, LPCSTR path, BOOL make_visible, BOOL fresh_doc) {
  if (!doc) {
    AfxMessageBoxIn(AfxGetAppOf(t), "Failed to create empty document.", MB_OK, 0);
    return nullptr;
  }
  CFrameWnd* frame = t->CreateNewFrame(doc, nullptr);
  if (!frame) {
    AfxMessageBoxIn(AfxGetAppOf(t), "Failed to create empty document.", MB_OK, 0);
    if (fresh_doc) delete doc;
    return nullptr;
  }
  if (!path) {
    // The default title is set before OnNewDocument, so an override can still replace it.
    t->SetDefaultTitle(doc);
    if (!doc->OnNewDocument()) {
      // The document is not deleted here. When the frame's last view leaves it through RemoveView,
      // OnChangedViewList closes it and m_bAutoDelete frees it.
      frame->DestroyWindow();
      return nullptr;
    }
  } else {
    if (!doc->OnOpenDocument(path)) {
      frame->DestroyWindow();
      return nullptr;
    }
    doc->SetPathName(path);
  }
  if (CWinApp* app = AfxGetAppOf(t))
    if (!app->m_pMainWnd) app->m_pMainWnd = frame;  // the first frame is the main window
  t->InitialUpdateFrame(frame, doc, make_visible);
  return doc;
}

// ---- single document ----
CSingleDocTemplate::CSingleDocTemplate(UINT id_resource, CRuntimeClass* doc_class, CRuntimeClass* frame_class,
                                       CRuntimeClass* view_class)
    : CDocTemplate(id_resource, doc_class, frame_class, view_class), m_pOnlyDoc(nullptr) {}

CSingleDocTemplate::~CSingleDocTemplate() {
  if (m_pOnlyDoc) m_pOnlyDoc->m_pDocTemplate = nullptr;
}

POSITION CSingleDocTemplate::GetFirstDocPosition() const { return m_pOnlyDoc ? BEFORE_START_POSITION : nullptr; }

// BEFORE_START_POSITION serves as the mark for the one document, as there is no list to point
// into. The position is always set to null, so a walk ends after one step.
CDocument* CSingleDocTemplate::GetNextDoc(POSITION& position) const {
  CDocument* d = position == BEFORE_START_POSITION ? m_pOnlyDoc : nullptr;
  position = nullptr;
  return d;
}

void CSingleDocTemplate::AddDocument(CDocument* doc) {
  CDocTemplate::AddDocument(doc);
  m_pOnlyDoc = doc;
}

void CSingleDocTemplate::RemoveDocument(CDocument* doc) {
  CDocTemplate::RemoveDocument(doc);
  if (m_pOnlyDoc == doc) m_pOnlyDoc = nullptr;
}

// With a document already open, the object, its frame and its views are kept and only the contents
// change. A refused SaveModified returns null and leaves everything untouched. UpdateAllViews with
// no sender then redraws every view from the new contents.
CDocument* CSingleDocTemplate::OpenDocumentFile(LPCSTR path, BOOL make_visible) {
  CDocument* doc = m_pOnlyDoc;
  if (doc) {
    // One document at a time: the open one is reused.
    if (!doc->SaveModified()) return nullptr;
    if (!path) {
      SetDefaultTitle(doc);
      if (!doc->OnNewDocument()) return nullptr;
    } else {
      if (!doc->OnOpenDocument(path)) return nullptr;
      doc->SetPathName(path);
    }
    doc->UpdateAllViews(nullptr);
    return doc;
  }
  return open_with(this, CreateNewDocument(), path, make_visible, TRUE);
}

void CSingleDocTemplate::SetDefaultTitle(CDocument* doc) {
  CString title;
  if (!GetDocString(title, docName) || title.IsEmpty()) {
    char buf[64];
    AfxLoadStringIn(m_hResource, AFX_IDS_UNTITLED, buf, sizeof buf);
    title = buf;
  }
  doc->SetTitle(title);
}

// ---- multiple documents ----
CMultiDocTemplate::CMultiDocTemplate(UINT id_resource, CRuntimeClass* doc_class, CRuntimeClass* frame_class,
                                     CRuntimeClass* view_class)
    : CDocTemplate(id_resource, doc_class, frame_class, view_class), m_nUntitledCount(0), m_hMenuShared(nullptr) {}

// Documents may outlive the template. Clearing their back pointers keeps ~CDocument from calling
// RemoveDocument on a destroyed template.
CMultiDocTemplate::~CMultiDocTemplate() {
  for (POSITION p = m_docList.GetHeadPosition(); p;) static_cast<CDocument*>(m_docList.GetNext(p))->m_pDocTemplate = nullptr;
}

POSITION CMultiDocTemplate::GetFirstDocPosition() const { return m_docList.GetHeadPosition(); }
CDocument* CMultiDocTemplate::GetNextDoc(POSITION& position) const { return static_cast<CDocument*>(m_docList.GetNext(position)); }

void CMultiDocTemplate::AddDocument(CDocument* doc) {
  CDocTemplate::AddDocument(doc);
  if (doc && !m_docList.Find(doc)) m_docList.AddTail(doc);
}

void CMultiDocTemplate::RemoveDocument(CDocument* doc) {
  CDocTemplate::RemoveDocument(doc);
  POSITION p = m_docList.Find(doc);
  if (p) m_docList.RemoveAt(p);
}

// Each call makes a new document, even for a path that is already open; MatchDocType is what finds
// an open one.
CDocument* CMultiDocTemplate::OpenDocumentFile(LPCSTR path, BOOL make_visible) {
  return open_with(this, CreateNewDocument(), path, make_visible, TRUE);
}

// Titles are numbered so that new documents can be told apart: with the name "Sheet" they become
// "Sheet1", "Sheet2" and so on. The counter only goes up, so a number is not used again after its
// document closes.
void CMultiDocTemplate::SetDefaultTitle(CDocument* doc) {
  CString title;
  if (!GetDocString(title, docName) || title.IsEmpty()) {
    char buf[64];
    AfxLoadStringIn(m_hResource, AFX_IDS_UNTITLED, buf, sizeof buf);
    title = buf;
  }
  char n[16];
  snprintf(n, sizeof n, "%u", ++m_nUntitledCount);
  doc->SetTitle(title + n);
}
