#include "engine/Imaging.h"
#include "fuzz/entries/FuzzEntries.h"
#include "picker/ImagePreviewStatic.h"
#include "tests/support/Widgets.h"

namespace tessarin::fuzzing {

namespace {

struct Pane {
  Pane() : control(new CImagePreviewStatic(&parent)) {
    parent.resize(80, 60);
    control->setGeometry(4, 4, 64, 48);
    parent.show();
    control->InitGraphics();
  }
  testing::ResetCounter parent;  // the import dialog's side of the control
  CImagePreviewStatic* control;  // owned by parent
};

// After one load or refresh of path: a picture and no reset, or no picture and one reset.
std::string CheckShown(const Pane& pane, const QString& path, int resetsBefore) {
  const int resets = pane.parent.resets - resetsBefore;
  GpBitmap* bitmap = pane.control->Bitmap();
  if (bitmap == nullptr) {
    if (resets != 1) return "no picture, and " + std::to_string(resets) + " resets sent";
    if (!pane.control->File().isEmpty()) return "no picture, yet a file is named";
    return {};
  }
  if (resets != 0) return "a picture shown, yet a reset was sent";
  if (pane.control->File() != path) return "the picture shown is not the file's";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format = PixelFormatUndefined;
  GdipGetImageWidth(bitmap, &width);
  GdipGetImageHeight(bitmap, &height);
  GdipGetImagePixelFormat(bitmap, &format);
  if (width == 0 || height == 0 || width >= 65535 || height >= 65535)
    return "a picture of " + std::to_string(width) + "x" + std::to_string(height) + " is shown";
  if (format != PixelFormat24bppRGB) return "the preview copy is not 24-bit";
  return {};
}

Pane* ThePane() {
  static Pane* pane = new Pane;  // lives as long as the process, like the application
  return pane;
}

}  // namespace

bool PreviewShowsPicture() { return ThePane()->control->Bitmap() != nullptr; }

std::string PreviewLoadOnce(const std::uint8_t* data, std::size_t size) {
  Pane* pane = ThePane();
  const QString path = ScratchDir() + QStringLiteral("/preview");
  if (!WriteInputFile(path, data, size)) return "cannot write the input file";

  int before = pane->parent.resets;
  pane->control->LoadPreview(path);
  if (std::string problem = CheckShown(*pane, path, before); !problem.empty()) return problem;
  pane->control->DrawItem();

  // The same file again gives the same answer.
  const bool shown = pane->control->Bitmap() != nullptr;
  before = pane->parent.resets;
  pane->control->RefreshPreview();
  if (!shown) {
    if (pane->parent.resets != before || pane->control->Bitmap() != nullptr)
      return "a refresh with no picture shown changed something";
    return {};
  }
  if (std::string problem = CheckShown(*pane, path, before); !problem.empty())
    return "refresh: " + problem;
  if (pane->control->Bitmap() == nullptr) return "a refresh lost a picture that loaded";
  pane->control->DrawItem();
  return {};
}

}  // namespace tessarin::fuzzing
