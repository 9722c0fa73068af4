#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QWidget>

#include <algorithm>

#include "engine/imaging/Imaging.h"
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
  const QImage* bitmap = pane.control->Bitmap();
  if (bitmap == nullptr) {
    if (resets != 1) return "no picture, and " + std::to_string(resets) + " resets sent";
    if (!pane.control->File().isEmpty()) return "no picture, yet a file is named";
    return {};
  }
  if (resets != 0) return "a picture shown, yet a reset was sent";
  if (pane.control->File() != path) return "the picture shown is not the file's";
  const QSize size = pane.control->PictureSize();
  if (size.isEmpty() || size.width() >= 65535 || size.height() >= 65535) {
    return "a picture of " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
           " is shown";
  }
  if (bitmap->format() != QImage::Format_RGB888) return "the preview copy is not 24-bit";
  const QSize client = pane.control->contentsRect().size();
  if (bitmap->width() > std::min(size.width(), client.width()) ||
      bitmap->height() > std::min(size.height(), client.height()))
    return "the preview copy is larger than the picture or the pane";
  return {};
}

// No event loop runs here, so what the control posts (its queued settle call, the repaint,
// the finished decodings it lets go of with deleteLater, each holding its picture) is
// delivered after every load and refresh as the dialog's loop would; left alone, it piles up
// for the whole run.
void DeliverPostedEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
  pane->control->WaitForPreview();
  DeliverPostedEvents();
  if (std::string problem = CheckShown(*pane, path, before); !problem.empty()) return problem;
  pane->control->DrawItem();

  // The same file again gives the same answer.
  const bool shown = pane->control->Bitmap() != nullptr;
  before = pane->parent.resets;
  pane->control->RefreshPreview();
  pane->control->WaitForPreview();
  DeliverPostedEvents();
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
