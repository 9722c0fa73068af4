/*
 * Encodes a QImage as JPEG bytes in memory, with the encoder settings taken from a JpegMakeUp.
 * JpegOf holds the converted pixels, the output pointer and the row buffer, while Compress takes
 * libjpeg through create, configure, start, write and finish, asking RowOf for one scanline at a
 * time. A libjpeg error jumps from Escape back into Compress, which returns false, and JpegOf then
 * answers with an empty array.
 */
#include "tools/JpegWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace tessarin::testing {
namespace {

struct ErrorTrap {
  jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
  std::jmp_buf escape;
};

// libjpeg requires that error_exit never returns to it, hence the jump. The cast works because
// manager is the first member of ErrorTrap.
[[noreturn]] void Escape(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->escape, 1);
}

// The samples of row y as the make-up's input colour space wants them.
void RowOf(const QImage& rgb, int y, JpegColours colours, std::vector<JSAMPLE>& row) {
  const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
  row.clear();
  for (int x = 0; x < rgb.width(); ++x) {
    const int r = qRed(in[x]), g = qGreen(in[x]), b = qBlue(in[x]);
    switch (colours) {
      case JpegColours::Grey:
        row.push_back(static_cast<JSAMPLE>(qGray(in[x])));
        break;
      case JpegColours::Cmyk:
        for (int v : {255 - r, 255 - g, 255 - b, 255 - std::max({r, g, b})})
          row.push_back(static_cast<JSAMPLE>(v));
        break;
      default:
        for (int v : {r, g, b}) row.push_back(static_cast<JSAMPLE>(v));
    }
  }
}

// Kept apart from JpegOf: only plain data lives where libjpeg may jump out.
bool Compress(const QImage& rgb, const JpegMakeUp& makeUp, unsigned char** out, unsigned long* size,
              std::vector<JSAMPLE>& row) {
  jpeg_compress_struct info{};
  ErrorTrap trap;
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = Escape;
  // Must be set before the first library call that can fail: Escape lands here, and setjmp then
  // returns 1 instead of 0.
  if (setjmp(trap.escape) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = static_cast<JDIMENSION>(rgb.width());
  info.image_height = static_cast<JDIMENSION>(rgb.height());
  switch (makeUp.colours) {
    case JpegColours::Grey:
      info.in_color_space = JCS_GRAYSCALE;
      info.input_components = 1;
      break;
    case JpegColours::Cmyk:
      info.in_color_space = JCS_CMYK;
      info.input_components = 4;
      break;
    default:
      info.in_color_space = JCS_RGB;
      info.input_components = 3;
  }
  // Needs in_color_space, and resets colour space, sampling and quality, so the choices below must
  // follow it.
  jpeg_set_defaults(&info);
  // By default RGB input is stored as YCbCr; this keeps it unconverted. It also resets the
  // sampling factors, so it precedes them.
  if (makeUp.colours == JpegColours::Rgb) jpeg_set_colorspace(&info, JCS_RGB);
  jpeg_set_quality(&info, makeUp.quality, TRUE);
  // Factors count relative to the largest: 2 by 2 here and 1 by 1 for the others stores one chroma
  // sample per four luma samples.
  info.comp_info[0].h_samp_factor = makeUp.lumaWidthFactor;
  info.comp_info[0].v_samp_factor = makeUp.lumaHeightFactor;
  for (int c = 1; c < info.num_components; ++c)
    info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  info.restart_in_rows = makeUp.restartRows;
  // The scan script depends on the component count and colour space settled above.
  if (makeUp.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    RowOf(rgb, static_cast<int>(info.next_scanline), makeUp.colours, row);
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

QByteArray JpegOf(const QImage& image, const JpegMakeUp& makeUp) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<JSAMPLE> row;
  const bool made = Compress(rgb, makeUp, &out, &size, row);
  QByteArray bytes =
      made ? QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size))
           : QByteArray();
  std::free(out);
  return bytes;
}

}  // namespace tessarin::testing
