#include "engine/decode/JpegBands.h"

#include "engine/core/FrameThreads.h"
#include "engine/core/LargeBlock.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstring>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h: which messages there are depends on its version.
#include <jerror.h>

namespace tessarin::imaging {
namespace {

std::atomic<std::uint64_t> g_bandsDecoded{0};

// The warnings that say the data is damaged: bytes that do not belong, data that ends early,
// codes that decode to nothing. The others (an unknown JFIF revision, say) leave the picture
// whole; the end of the file coming early is the marker walk's to tell, and Qt's reader, whose
// decode the pixels are, never warns of it.
bool IsDamage(int code) {
  switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
      return true;
    default:
      return false;
  }
}

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the function that started the work. Warnings are counted, never printed; the first that
// tells of damage is kept in libjpeg's words.
struct ErrorTrap {
  jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
  std::jmp_buf escape;
  int warnings = 0;
  char damage[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void Escape(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->escape, 1);
}
void CountWarning(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
  ++trap->warnings;
  if (trap->damage[0] == '\0' && IsDamage(info->err->msg_code))
    info->err->format_message(info, trap->damage);
}
void Silent(j_common_ptr) {}

void SetUpTrap(jpeg_decompress_struct& info, ErrorTrap& trap) {
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = Escape;
  trap.manager.emit_message = CountWarning;
  trap.manager.output_message = Silent;
}

// Pixels straight into QRgb words: B, G, R, A in memory on little-endian machines. The fourth
// byte libjpeg writes is 0xFF, as 32-bit RGB wants.
constexpr J_COLOR_SPACE kQRgbOrder =
    std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

struct Header {
  int width = 0;
  int height = 0;
  int rowsPerGroup = 8;  // rows decoded together: a band starting on them skips whole groups
  bool progressive = false;
};

struct Band {
  std::uint8_t* bits = nullptr;
  qsizetype bytesPerLine = 0;
  int first = 0;
  int last = 0;
  int height = 0;
  bool done = false;
  bool read = false;                  // read to its last row (the last band: to the end)
  char damage[JMSG_LENGTH_MAX] = {};  // the first damage libjpeg warned of, reading it
};

// With `header`: reads the header only and says whether this decoder takes the file. With
// `band`: decodes its rows. False on any error or warning. No C++ object with a destructor
// lives here: a failure leaves by longjmp.
bool Decompress(const std::uint8_t* data, std::size_t size, Header* header, Band* band) {
  jpeg_decompress_struct info{};  // zeroed: a failure inside its creation destroys nothing
  ErrorTrap trap;
  SetUpTrap(info, trap);
  if (setjmp(trap.escape) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  bool ok = trap.warnings == 0;
  if (header != nullptr) {
    // Grey and CMYK pictures come out of Qt's reader in other formats, or converted its own way.
    ok = ok && info.num_components == 3 && info.data_precision == 8 &&
         (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB);
    header->width = static_cast<int>(std::min<JDIMENSION>(info.image_width, 0x7FFFFFFF));
    header->height = static_cast<int>(std::min<JDIMENSION>(info.image_height, 0x7FFFFFFF));
    header->rowsPerGroup = std::max(info.max_v_samp_factor, 1) * DCTSIZE;
    header->progressive = jpeg_has_multiple_scans(&info) != 0;
    jpeg_destroy_decompress(&info);
    return ok;
  }

  info.out_color_space = kQRgbOrder;
  if (!ok || !jpeg_start_decompress(&info) ||
      static_cast<int>(info.output_height) != band->height || info.output_components != 4) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  if (band->first > 0 && jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(band->first)) !=
                             static_cast<JDIMENSION>(band->first)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  constexpr int kRowsAtOnce = 16;
  JSAMPROW rows[kRowsAtOnce];
  while (static_cast<int>(info.output_scanline) < band->last) {
    const int at = static_cast<int>(info.output_scanline);
    const int count = std::min(kRowsAtOnce, band->last - at);
    for (int i = 0; i < count; ++i) rows[i] = band->bits + (at + i) * band->bytesPerLine;
    if (jpeg_read_scanlines(&info, rows, static_cast<JDIMENSION>(count)) == 0) {
      jpeg_destroy_decompress(&info);
      return false;
    }
  }
  // The last band reads on to the end of the file, as a whole decode does.
  if (band->last == band->height) jpeg_finish_decompress(&info);
  band->read = true;
  std::memcpy(band->damage, trap.damage, sizeof band->damage);
  ok = trap.warnings == 0;
  jpeg_destroy_decompress(&info);
  return ok;
}

// Reads the data through for its warnings, as ReadJpegThrough says; `fatal` gets a fatal
// error's words. No C++ object with a destructor lives here.
bool ReadThrough(const std::uint8_t* data, std::size_t size, ErrorTrap& trap,
                 char (&fatal)[JMSG_LENGTH_MAX]) {
  jpeg_decompress_struct info{};
  SetUpTrap(info, trap);
  if (setjmp(trap.escape) != 0) {
    info.err->format_message(reinterpret_cast<j_common_ptr>(&info), fatal);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // Scaled to an eighth, a block's pixels come of its DC coefficient alone; the entropy decoder
  // still reads every coefficient, and the markers around the scans are read as ever.
  info.scale_num = 1;
  info.scale_denom = 8;
  info.do_fancy_upsampling = FALSE;
  info.do_block_smoothing = FALSE;
  jpeg_start_decompress(&info);
  // Freed with the decompressor, however it ends.
  JSAMPARRAY row = info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                          info.output_width * info.output_components, 1);
  while (info.output_scanline < info.output_height)
    if (jpeg_read_scanlines(&info, row, 1) == 0) break;  // only a suspending source stops
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

bool DecodeJpegInBands(const std::uint8_t* data, std::size_t size, unsigned threads,
                       std::int64_t maxBytes, QImage& image, JpegWarnings* warnings) {
  image = QImage();
  if (warnings != nullptr) *warnings = {};
  Header header;
  if (!Decompress(data, size, &header, nullptr) || header.width <= 0 || header.height <= 0 ||
      std::int64_t{header.width} * header.height * 4 > maxBytes)
    return false;
  // Every row is decoded into it, so a reused block needs no clearing.
  QImage decoded = LargeImage(header.width, header.height, QImage::Format_RGB32);
  if (decoded.isNull()) return false;

  int count = header.progressive ? 1
                                 : std::clamp(header.height / kMinJpegBandRows, 1,
                                              static_cast<int>(std::max(threads, 1u)));
  const int group = header.rowsPerGroup;
  const int groups = (header.height + group - 1) / group;
  count = std::min(count, groups);
  std::vector<Band> bands(static_cast<std::size_t>(count));
  std::uint8_t* const bits = decoded.bits();
  for (int i = 0; i < count; ++i) {
    Band& band = bands[static_cast<std::size_t>(i)];
    band.bits = bits;
    band.bytesPerLine = decoded.bytesPerLine();
    band.first = std::min(header.height, groups * i / count * group);
    band.last = std::min(header.height, groups * (i + 1) / count * group);
    band.height = header.height;
  }

  ForEachBand(count, [&](int i) {
    Band& band = bands[static_cast<std::size_t>(i)];
    band.done = Decompress(data, size, nullptr, &band);
  });

  if (!std::all_of(bands.begin(), bands.end(), [](const Band& band) { return band.done; })) {
    // Each band reads the data from its start, so the first band to find damage found the
    // file's first; the last reads all of it.
    if (warnings != nullptr &&
        std::all_of(bands.begin(), bands.end(), [](const Band& band) { return band.read; })) {
      warnings->readThrough = true;
      for (const Band& band : bands) {
        if (band.damage[0] != '\0') {
          warnings->damage = QString::fromLatin1(band.damage);
          break;
        }
      }
    }
    return false;
  }
  g_bandsDecoded += static_cast<std::uint64_t>(count);
  image = std::move(decoded);
  return true;
}

JpegWarnings ReadJpegThrough(const std::uint8_t* data, std::size_t size) {
  ErrorTrap trap;
  char fatal[JMSG_LENGTH_MAX] = {};
  JpegWarnings warnings;
  warnings.readThrough = ReadThrough(data, size, trap, fatal);
  warnings.damage = QString::fromLatin1(trap.damage[0] != '\0' ? trap.damage : fatal);
  return warnings;
}

std::uint64_t JpegBandsDecoded() { return g_bandsDecoded.load(); }

}  // namespace tessarin::imaging
