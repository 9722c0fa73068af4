// GIF through giflib, record by record, with the logical screen composed as browsers compose
// it: the canvas starts transparent; disposal 0 and 1 keep a frame, 2 clears its rectangle to
// transparent, 3 restores what was under it; an index outside the colour table is transparent;
// frames outside the screen are clipped. Only the screen and the rectangle under the last frame
// are held, whatever the frame count.

#include <gif_lib.h>

#include <QBuffer>
#include <QImageReader>
#include <QRect>

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/FailureReason.h"
#include "engine/decode/FrameSource.h"

namespace tessarin::imaging {
namespace {

struct GifCloser {
  void operator()(GifFileType* gif) const noexcept {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// Where each image starts and how its graphic control block has it shown; the rest is read
// again when the frame is decoded.
struct ImageRecord {
  std::int64_t at = 0;  // its image separator
  std::int16_t transparent = NO_TRANSPARENT_COLOR;
  std::uint8_t disposal = DISPOSAL_UNSPECIFIED;
};

// giflib's reads, from the file. Within an image's data, giflib reads each sub-block's size
// byte and then the whole sub-block, and decodes nothing of a sub-block it cannot read whole:
// a file cut inside one would lose up to 255 bytes of pixels that are there. So a size byte
// that reaches past the end of the file is read as the size of what is left.
struct GifReader {
  ParkedFile* file = nullptr;
  bool inImageData = false;  // the next reads are sub-blocks
  bool sizeNext = true;      // the next read is a sub-block's size
  bool cutShort = false;     // a sub-block was shortened to the end of the file

  void StartImageData() {
    inImageData = true;
    sizeNext = true;
  }
};

int ReadFromFile(GifFileType* gif, GifByteType* into, int length) {
  if (length <= 0) return 0;
  auto* reader = static_cast<GifReader*>(gif->UserData);
  const int got = static_cast<int>(reader->file->Read(into, static_cast<std::size_t>(length)));
  if (!reader->inImageData) return got;
  if (!reader->sizeNext) {
    reader->sizeNext = true;
    return got;
  }
  if (length == 1 && got == 1 && into[0] > 0) {
    reader->sizeNext = false;
    const std::int64_t left = reader->file->Left();
    if (left > 0 && left < into[0]) {
      into[0] = static_cast<GifByteType>(left);
      reader->cutShort = true;
    }
  }
  return got;
}

QString GifWords(int error) {
  const char* words = GifErrorString(error);
  return words != nullptr ? QString::fromLatin1(words)
                          : QStringLiteral("giflib error %1").arg(error);
}

bool IsLoopExtension(const GifByteType* block) {
  return block != nullptr && block[0] == 11 &&
         (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 ||
          std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
}

// The extension's count is of the repeats after the first play, 0 for ever.
std::uint32_t PlaysOfLoopExtension(std::uint32_t repeats) { return repeats == 0 ? 0 : repeats + 1; }

class GifSource final : public FrameSource {
 public:
  static Status Open(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source);

  Status Next(QImage& frame, QString& damage) override;
  Status Rewind() override;
  void Park() override { m_file->Park(); }

 private:
  Status Scan();
  // Draws the rows of the image whose header was just read; the number of rows decoded.
  int DrawImage(int& error);
  // Draws the one image of the file as Qt's reader decodes it; false when it cannot.
  bool DrawImageWithQt(const QRect& area);

  std::unique_ptr<ParkedFile> m_file;
  GifReader m_reader;
  GifPtr m_gif;  // declared after m_reader: it reads through it
  std::vector<ImageRecord> m_images;
  QString m_cutAfterLast;  // the file ends inside the record after the last image
  int m_width = 0;
  int m_height = 0;

  std::uint32_t m_next = 0;
  AnimationCanvas m_canvas;
  std::vector<GifPixelType> m_line;
};

Status GifSource::Open(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source) {
  std::unique_ptr<GifSource> gif(new GifSource);
  gif->m_file = std::move(file);
  const QString& path = gif->m_file->Path();
  gif->m_reader.file = gif->m_file.get();
  int error = 0;
  gif->m_gif.reset(DGifOpen(&gif->m_reader, ReadFromFile, &error));
  if (!gif->m_gif) {
    return Undecodable(path, gif->m_file->AtEnd()
                                 ? QStringLiteral("the file ends inside its header")
                                 : GifWords(error));
  }
  if (const Status status = gif->Scan(); status != Ok) return status;
  gif->m_info.animated = true;
  gif->m_info.frameCount = static_cast<std::uint32_t>(gif->m_images.size());
  source = std::move(gif);
  return Ok;
}

// Walks the records once, skipping the pixel data: where every image is, its delay and
// disposal, and the loop count.
Status GifSource::Scan() {
  GifFileType* gif = m_gif.get();
  const QString& path = m_file->Path();
  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  QRect first;
  for (;;) {
    m_reader.inImageData = false;
    const std::int64_t at = m_file->Position();
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      // Bytes that start no record are skipped to the next one that does, as other decoders
      // do; the end of the file between records ends the picture, trailer or not.
      if (gif->Error == D_GIF_ERR_WRONG_RECORD) continue;
      break;
    }
    if (type == TERMINATE_RECORD_TYPE) break;

    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      bool whole = DGifGetExtension(gif, &code, &block) == GIF_OK;
      const bool loop = code == APPLICATION_EXT_FUNC_CODE && IsLoopExtension(block);
      if (whole && code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock read{};
        if (DGifExtensionToGCB(block[0], block + 1, &read) == GIF_OK) control = read;
      }
      while (whole && block != nullptr) {
        whole = DGifGetExtensionNext(gif, &block) == GIF_OK;
        if (whole && loop && block != nullptr && block[0] >= 3 && block[1] == 1 &&
            !m_info.loopCount)
          m_info.loopCount =
              PlaysOfLoopExtension(std::uint32_t{block[2]} | std::uint32_t{block[3]} << 8);
      }
      if (!whole) {
        m_cutAfterLast = QStringLiteral("the file ends inside the extension after it");
        break;
      }
      continue;
    }

    // An image. A header whose LZW data cannot begin still makes a frame (which cannot be
    // decoded); a header the file cuts off does not.
    const bool started = DGifGetImageHeader(gif) == GIF_OK;
    if (!started && (m_file->AtEnd() || m_file->Failed())) {
      m_cutAfterLast = QStringLiteral("the file ends inside the header of the image after it");
      break;
    }
    if (m_images.empty())
      first = QRect(gif->Image.Left, gif->Image.Top, gif->Image.Width, gif->Image.Height);
    ImageRecord record;
    record.at = at;
    record.transparent = static_cast<std::int16_t>(control.TransparentColor);
    record.disposal = static_cast<std::uint8_t>(control.DisposalMode & 7);
    m_images.push_back(record);
    m_info.delays.push_back(static_cast<std::uint32_t>(std::max(control.DelayTime, 0)));
    control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    GifByteType* block = nullptr;
    bool whole = true;
    m_reader.StartImageData();
    do whole = DGifGetCodeNext(gif, &block) == GIF_OK;
    while (whole && block != nullptr);
    if (!whole) break;  // the frame's decoding tells how far its data reaches
  }
  if (m_file->Failed()) return Fail(Win32Error, QStringLiteral("%1: cannot be read").arg(path));
  if (m_images.empty()) return Undecodable(path, QStringLiteral("it holds no image"));

  m_width = gif->SWidth;
  m_height = gif->SHeight;
  // A screen of no size would show nothing: it takes the first image's extent instead.
  if (m_width == 0 || m_height == 0) {
    m_width = std::max(m_width, first.right() + 1);
    m_height = std::max(m_height, first.bottom() + 1);
  }
  if (m_width <= 0 || m_height <= 0)
    return Undecodable(path, QStringLiteral("its logical screen has no pixels"));
  if (std::int64_t{m_width} * m_height * 4 > MaxFrameBytes()) {
    return Undecodable(path, QStringLiteral("its logical screen of %1 x %2 is larger than a "
                                            "picture may be")
                                 .arg(m_width)
                                 .arg(m_height));
  }
  return Ok;
}

Status GifSource::Rewind() {
  m_next = 0;
  m_canvas.Reset();
  return Ok;
}

int GifSource::DrawImage(int& error) {
  GifFileType* gif = m_gif.get();
  const GifImageDesc& image = gif->Image;
  const ColorMapObject* colours = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
  // Opaque colours for the table's entries; everything else stays 0 and is not drawn.
  std::array<QRgb, 256> lut{};
  if (colours != nullptr) {
    const int count = std::min(colours->ColorCount, 256);
    for (int i = 0; i < count; ++i) {
      const GifColorType& c = colours->Colors[i];
      lut[i] = qRgb(c.Red, c.Green, c.Blue);
    }
  }
  const int transparent = m_images[m_next].transparent;
  if (transparent >= 0 && transparent < 256) lut[transparent] = 0;

  const int width = image.Width;
  const int height = image.Height;
  const int visible = std::clamp(m_width - image.Left, 0, width);
  m_line.resize(static_cast<std::size_t>(width));
  uchar* const bits = m_canvas.Image().bits();
  const qsizetype stride = m_canvas.Image().bytesPerLine();
  // Interlaced images come in four passes: every 8th row from 0, every 8th from 4, every 4th
  // from 2, every 2nd from 1.
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  int pass = 0;
  int row = 0;
  for (int done = 0; done < height; ++done) {
    if (DGifGetLine(gif, m_line.data(), width) == GIF_ERROR) {
      error = gif->Error;
      return done;
    }
    const int y = image.Top + row;
    if (image.Interlace) {
      row += kStep[pass];
      while (row >= height && pass < 3) row = kStart[++pass];
    } else {
      ++row;
    }
    if (y >= m_height || visible == 0) continue;
    const GifPixelType* in = m_line.data();
    QRgb* out = reinterpret_cast<QRgb*>(bits + stride * y) + image.Left;
    for (int x = 0; x < visible; ++x) {
      const QRgb colour = lut[in[x]];
      if (colour != 0) out[x] = colour;
    }
  }
  return height;
}

bool GifSource::DrawImageWithQt(const QRect& area) {
  constexpr std::int64_t kMaxFileBytes = std::int64_t{256} << 20;  // held whole while read
  if (m_file->Size() > kMaxFileBytes) return false;
  QByteArray bytes(qsizetype(m_file->Size()), Qt::Uninitialized);
  m_file->Seek(0);
  if (m_file->Read(bytes.data(), std::size_t(bytes.size())) != std::size_t(bytes.size()))
    return false;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "gif");
  const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return false;
  // Qt's reader gives the whole screen: only the image's own pixels are taken, its transparent
  // ones left as the canvas has them.
  const QRect drawn = area & image.rect() & m_canvas.Image().rect();
  for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(m_canvas.Image().scanLine(y));
    for (int x = drawn.left(); x <= drawn.right(); ++x)
      if (qAlpha(in[x]) != 0) out[x] = in[x];
  }
  return true;
}

Status GifSource::Next(QImage& frame, QString& damage) {
  frame = QImage();
  damage.clear();
  const QString& path = m_file->Path();
  if (m_next >= m_images.size()) {
    return Fail(InvalidParameter,
                QStringLiteral("%1: has no frame %2").arg(m_file->Path()).arg(m_next + 1));
  }
  if (!m_file->Resume()) {
    return Fail(Win32Error,
                QStringLiteral("%1: changed or vanished while its frames were read").arg(path));
  }
  if (!m_canvas.Begin(m_width, m_height))
    return Fail(OutOfMemory, QStringLiteral("%1: out of memory").arg(path));
  const ImageRecord& record = m_images[m_next];

  GifFileType* gif = m_gif.get();
  m_file->Seek(record.at);
  m_reader.inImageData = false;
  m_reader.cutShort = false;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  if (DGifGetRecordType(gif, &type) == GIF_ERROR || type != IMAGE_DESC_RECORD_TYPE ||
      DGifGetImageHeader(gif) == GIF_ERROR) {
    ++m_next;
    if (m_file->Failed()) return Fail(Win32Error, QStringLiteral("%1: cannot be read").arg(path));
    damage = QStringLiteral("its LZW data cannot begin (%1)").arg(GifWords(gif->Error));
    return Ok;
  }
  m_canvas.Place(QRect(gif->Image.Left, gif->Image.Top, gif->Image.Width, gif->Image.Height),
                 record.disposal == DISPOSE_BACKGROUND ? AnimationCanvas::Disposal::Clear
                 : record.disposal == DISPOSE_PREVIOUS ? AnimationCanvas::Disposal::Restore
                                                       : AnimationCanvas::Disposal::Keep);

  m_reader.StartImageData();
  int error = D_GIF_SUCCEEDED;
  const int height = gif->Image.Height;
  const int rows = gif->Image.Width > 0 && height > 0 ? DrawImage(error) : height;
  const bool last = m_next + 1 == m_images.size();
  ++m_next;
  if (m_file->Failed()) return Fail(Win32Error, QStringLiteral("%1: cannot be read").arg(path));
  // giflib refuses LZW data whose table fills and goes on without a clear code, which is
  // valid and which Qt's reader decodes: for a file of one image whose data began well or that
  // giflib read past, that reader has the last word (of data that never began, Qt makes up a
  // blank image).
  const bool cut = m_file->AtEnd() || m_reader.cutShort;
  if (rows < height && (rows > 0 || error == D_GIF_ERR_READ_FAILED) && !cut &&
      m_images.size() == 1 &&
      DrawImageWithQt(QRect(gif->Image.Left, gif->Image.Top, gif->Image.Width, height))) {
    return FrameOfCanvas(m_canvas.Image(), path, frame);
  }
  if (rows < height) {
    const QString words = cut ? QStringLiteral("the file ends inside its data") : GifWords(error);
    if (rows == 0) {
      damage = words;
      return Ok;
    }
    damage = QStringLiteral("%1 of its %2 rows decoded; %3").arg(rows).arg(height).arg(words);
  } else if (last) {
    damage = m_cutAfterLast;
  }
  return FrameOfCanvas(m_canvas.Image(), path, frame);
}

}  // namespace

Status OpenGifSource(std::unique_ptr<ParkedFile> file, std::unique_ptr<FrameSource>& source) {
  return GifSource::Open(std::move(file), source);
}

}  // namespace tessarin::imaging
