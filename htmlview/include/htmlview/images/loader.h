// One image's bytes on their way to the screen: the shared image object that the elements
// showing the image hold, and the loader that receives the image document, picks a decoder by
// content type, fills the image's surface and redraws progressively.
#pragma once

#include <htmlview/images/decoder.h>
#include <htmlview/images/surface.h>
#include <retrieval/errors.h>
#include <retrieval/qvstring.h>

#include <memory>
#include <vector>

class CHtmlElement;

// Image states: 0 loading or ready, 2 and 3 broken, 4 failed; other nonzero values are not
// available.
enum : int16_t { HTML_IMAGE_OK = 0, HTML_IMAGE_BROKEN = 2, HTML_IMAGE_REFUSED = 3, HTML_IMAGE_FAILED = 4 };

// Reference-counted and shared by every element that shows the same image.
class QV_EXPORT CHtmlImage {
 public:
  CHtmlImage() = default;
  void AddRef() { ++m_refs; }
  void Release() {
    if (--m_refs == 0) delete this;
  }
  int GetRefCount() const { return m_refs; }

  int16_t state = HTML_IMAGE_OK;
  BOOL loaded = FALSE;
  int32_t naturalWidth = 0;
  int32_t naturalHeight = 0;
  int16_t transparentIndex = -1;
  int colourCount = 0;  // the decoder's palette size
  std::vector<CHtmlElement*> elements;
  std::unique_ptr<CImageSurface> surface;
  HPALETTE palette = nullptr;  // the palette the loader realised for it (not owned)

  // Paints the image stretched to the rectangle (nothing without a bitmap).
  void Draw(HDC dc, HPALETTE palette, const RECT& rect);
  // The bitmap as a packed DIB for printing; the caller frees it. 0 without a bitmap.
  HGLOBAL ToPackedDib(HPALETTE palette);

 private:
  ~CHtmlImage() = default;
  int m_refs = 1;
};

// Content type codes the loader knows.
enum : WORD { HTML_IMAGE_GIF = 10, HTML_IMAGE_BMP = 12, HTML_IMAGE_JPEG = 20, HTML_IMAGE_XBM = 21 };
// The content type code of a MIME type ("image/gif" 10, ...), 0 for others.
QV_EXPORT WORD ImageContentTypeCode(const char* mime);

class QV_EXPORT CHtmlImageLoader : public CQVDATATARGET, public IImageSink {
 public:
  // Takes a reference to the image it fills.
  explicit CHtmlImageLoader(CHtmlImage* image);
  virtual ~CHtmlImageLoader();

  void AddRef() { ++m_refs; }
  void Release() {
    if (--m_refs == 0) delete this;
  }

  virtual void OnImageHeader(CImageDecoder* decoder);           // 0
  virtual void OnImageRows(CImageDecoder* decoder, BOOL last);  // 1
  virtual void Finish(int16_t state);                           // 2
  virtual void OnImageChanged() {}                              // 3
  virtual void OnImageRedraw(HDC /*dc*/, BOOL /*full*/) {}      // 4
  virtual HDC GetDrawDC() { return nullptr; }                   // 5
  virtual HPALETTE GetDrawPalette() { return nullptr; }         // 6
  virtual COLORREF GetForegroundColor() { return RGB(255, 255, 255); }  // 7

  int ONINIT() override { return 1; }
  void ONBEGINDATA() override;
  int ONPROCESSDATA(CQVBUFFER& data) override;
  void ONENDDATA() override;

  void ImageBegin(CImageDecoder* decoder) override { OnImageHeader(decoder); }
  void ImageRows(CImageDecoder* decoder, int done) override { OnImageRows(decoder, done != 0); }

  void SetContentType(WORD code) { m_contentType = code; }
  WORD GetContentType() const { return m_contentType; }
  CHtmlImage* GetImage() const { return m_image; }
  int GetRedrawInterval() const { return m_interval; }
  WORD GetFlags() const { return m_flags; }  // bit 0 header seen, bit 1 image complete
  int16_t GetStopState() const { return m_stop; }
  CImageDecoder* GetDecoder() const { return m_decoder.get(); }
  std::vector<CHtmlElement*>& WaitingElements() { return m_waiting; }

 protected:
  // Selects and realizes the draw palette into dc; answers the previous one.
  HPALETTE UsePalette(HDC dc);
  void Fail(int16_t imageState);

 private:
  int m_refs = 1;
  std::vector<CHtmlElement*> m_waiting;
  int m_interval = 500;
  DWORD m_nextRedraw = 0;
  std::unique_ptr<CImageDecoder> m_decoder;
  CHtmlImage* m_image = nullptr;
  WORD m_flags = 0;
  int16_t m_stop = 0;
  WORD m_contentType = 0;
};
