// Hostile files, made in code, through every road a file takes into the program: the
// conversion run, the command line, the preview control and (for frame BMP files) the frame
// reader. Each must end quietly in its documented outcome, within bounded memory, losing none
// of an earlier run's files.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include "engine/run/Conversion.h"
#include "fuzz/entries/FuzzEntries.h"
#include "tests/hostile/HostileFiles.h"
#include "tests/hostile/HostileSupport.h"
#include "tests/support/BmpFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebpFixture.h"

namespace tessarin::testing {
namespace {

constexpr int kRefused = -1;  // the picture does not decode: the run touches nothing
// No row may raise the peak memory by more than this: no buffer is sized from a header.
// Under ThreadSanitizer its own allocator and shadow memory raise the largest row's peak (548 MB
// measured there), so only a looser bound is kept; the tight one holds for the other builds.
#ifdef __SANITIZE_THREAD__
constexpr long kMemoryBoundMb = 1024;
#else
constexpr long kMemoryBoundMb = 256;
#endif

struct HostileCase {
  const char* name;
  const char* suffix;
  QByteArray (*make)();
  int frames;  // as a picture: frames converted, or kRefused
  // Of those, the frames whose data the picture lacks in part (the last ones): written as far
  // as it holds them, and told.
  int damaged = 0;
  const char* words = nullptr;  // the decoder's own, that the damage is told in
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

QByteArray PngCutAt(qsizetype Where(const QByteArray&)) {
  const QByteArray png = ValidPng();
  return Cut(png, Where(png));
}

QByteArray PngWithWrongCrcInItsOnlyImageData() {
  QByteArray png = ValidPng();
  const qsizetype type = Find(png, "IDAT");
  const qsizetype length = qFromBigEndian<std::uint32_t>(png.constData() + type - 4);
  png[type + 4 + length] = char(png[type + 4 + length] ^ 0x5A);
  return png;
}

// Bytes that belong to no marker between the scan's data and the end-of-image marker.
QByteArray JpegWithBytesBeforeItsEndMarker() {
  const QByteArray jpeg = ValidJpeg();
  return QByteArray(jpeg).insert(jpeg.size() - 2, QByteArray(212, '\x55'));
}

QByteArray ThreeFrameWebp() {
  std::vector<QImage> frames;
  for (const QRgb colour : {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200)}) {
    frames.emplace_back(16, 8, QImage::Format_RGB32);
    frames.back().fill(colour);
  }
  return AnimatedWebp(frames);
}

const HostileCase kPictures[] = {
    {"png_signature_only", "png", [] { return Cut(ValidPng(), 8); }, kRefused},
    {"png_header_chunk_only", "png", [] { return Cut(ValidPng(), 33); }, kRefused},
    {"png_cut_in_pixel_data", "png",
     [] { return PngCutAt([](const QByteArray& p) { return Find(p, "IDAT") + 200; }); }, 1, 1},
    {"png_cut_after_its_pixel_data", "png",
     [] { return PngCutAt([](const QByteArray& p) { return Find(p, "IEND") - 4; }); }, 1},
    {"png_wrong_crc_in_its_only_image_data", "png", PngWithWrongCrcInItsOnlyImageData, 1, 1,
     "invalid chunk checksum"},
    {"png_declaring_100000x100000", "png", [] { return PngDeclaring(100000, 100000); }, kRefused},
    {"jpeg_start_marker_only", "jpg", [] { return Cut(ValidJpeg(), 2); }, kRefused},
    {"jpeg_cut_before_scan", "jpg",
     [] {
       const QByteArray jpeg = ValidJpeg();
       return Cut(jpeg, Find(jpeg, QByteArray::fromHex("ffda")));
     },
     kRefused},
    {"jpeg_cut_in_scan", "jpg",
     [] {
       const QByteArray jpeg = ValidJpeg();
       const qsizetype scan = Find(jpeg, QByteArray::fromHex("ffda"));
       return Cut(jpeg, scan + (jpeg.size() - scan) / 2);
     },
     1, 1, "Corrupt JPEG data: premature end of data segment"},
    {"jpeg_bytes_before_its_end_marker", "jpg", JpegWithBytesBeforeItsEndMarker, 1, 1,
     "extraneous bytes before marker 0xd9"},
    {"jpeg_without_end_marker", "jpg",
     [] {
       const QByteArray j = ValidJpeg();
       return Cut(j, j.size() - 2);
     },
     1, 1},
    {"gif_signature_only", "gif", [] { return Cut(ValidGif(), 6); }, kRefused},
    {"gif_screen_descriptor_only", "gif", [] { return Cut(ValidGif(), 13); }, kRefused},
    {"gif_cut_in_first_frame_colours", "gif",
     [] { return Cut(ValidGif(), ValidGifFrameAt(0) + 40); }, kRefused},
    {"gif_cut_in_first_frame_pixels", "gif",
     [] { return Cut(ValidGif(), ValidGifFrameAt(1) - 10); }, 1, 1},
    {"gif_cut_in_second_frame", "gif",
     [] {
       const QByteArray gif = ValidGif();
       return Cut(gif, gif.size() - 10);
     },
     2, 1},
    {"gif_without_trailer", "gif",
     [] {
       const QByteArray g = ValidGif();
       return Cut(g, g.size() - 1);
     },
     2},
    {"gif_without_frames", "gif", GifWithoutFrames, kRefused},
    {"gif_frame_outside_screen", "gif", GifWithFrameOutsideScreen, 1},
    {"gif_screen_65535x65535", "gif", [] { return GifWithScreen(65535, 65535); }, kRefused},
    {"gif_26_bytes_with_a_vast_screen_and_no_pixels", "gif", GifWithVastScreenAndNoPixels,
     kRefused},
    {"gif_lzw_code_size_12", "gif", [] { return GifWithCodeSize(12); }, kRefused},
    {"apng_cut_in_its_last_frame", "png",
     [] {
       const QByteArray apng = ValidApng();
       return Cut(apng, ValidApngLastFrameAt() + (apng.size() - ValidApngLastFrameAt()) / 2);
     },
     3, 1},
    {"apng_cut_before_its_last_frame", "png",
     [] { return Cut(ValidApng(), ValidApngLastFrameAt()); }, 2, 1},
    // Past the last frame's fcTL chunk (38 bytes), inside the data of its first fdAT: the frame
    // shows what the frames before it left.
    {"apng_cut_in_its_last_frames_first_data_chunk", "png",
     [] { return Cut(ValidApng(), ValidApngLastFrameAt() + 38 + 8 + 6); }, 3, 1},
    {"webp_cut_inside_its_last_frame", "webp",
     [] {
       const QByteArray webp = ThreeFrameWebp();
       return Cut(webp, webp.lastIndexOf("ANMF") + 40);
     },
     2, 1, "the file ends inside frame 3"},
    {"webp_cut_after_its_second_frame", "webp",
     [] {
       const QByteArray webp = ThreeFrameWebp();
       return Cut(webp, webp.lastIndexOf("ANMF"));
     },
     2, 1, "the file ends after frame 2"},
};

// Frame BMP files whose headers lie, as pictures. How the frame reader takes these (and more)
// is FrameBmpTest's table of skipped frames.
QByteArray Small565With(void (*change)(BmpFixture&)) {
  return BmpBytes(With(Rgb565Bmp(4, 2, PatternWords(4, 2)), change));
}

const HostileCase kBmpPictures[] = {
    {"bmp_offset_past_the_end", "bmp",
     [] {
       return Small565With(
           [](BmpFixture& b) { b.offBits = static_cast<std::uint32_t>(BmpBytes(b).size()) + 100; });
     },
     1},
    {"bmp_planes_0", "bmp", [] { return Small565With([](BmpFixture& b) { b.planes = 0; }); },
     kRefused},
    {"bmp_planes_2", "bmp", [] { return Small565With([](BmpFixture& b) { b.planes = 2; }); },
     kRefused},
    {"bmp_negative_width", "bmp", [] { return Small565With([](BmpFixture& b) { b.width = -4; }); },
     kRefused},
    {"bmp_huge_width", "bmp",
     [] { return Small565With([](BmpFixture& b) { b.width = 0x7FFFFFFF; }); }, kRefused},
    {"bmp_height_minus_2_pow_31", "bmp",
     [] { return Small565With([](BmpFixture& b) { b.height = INT32_MIN; }); }, kRefused},
    {"bmp_16_bit_cut_in_its_masks", "bmp",
     [] { return Small565With([](BmpFixture& b) { b.cutTo = 14 + 40 + 6; }); }, kRefused},
};

class HostileFile : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_bytes = GetParam().make();
    ASSERT_FALSE(m_bytes.isEmpty());
    m_picture = m_dir.filePath(QStringLiteral("%1.%2").arg(QLatin1String(GetParam().name),
                                                           QLatin1String(GetParam().suffix)));
    ASSERT_TRUE(WriteWholeFile(m_picture, m_bytes));
    m_workDir = m_dir.filePath(QStringLiteral("work"));
    ASSERT_TRUE(PlantEarlierRun(m_workDir));
  }

  const std::uint8_t* Data() const {
    return reinterpret_cast<const std::uint8_t*>(m_bytes.constData());
  }
  std::size_t Size() const { return static_cast<std::size_t>(m_bytes.size()); }

  QTemporaryDir m_dir;
  QByteArray m_bytes;
  QString m_picture;
  QString m_workDir;
};

using HostilePicture = HostileFile;

TEST_P(HostilePicture, RunEndsInItsDocumentedOutcome) {
  const int frames = GetParam().frames;
  const long before = PeakResidentMb();
  const EngineRun run = RunEngine(m_picture, m_workDir);
  EXPECT_LT(PeakResidentMb() - before, kMemoryBoundMb);
  EXPECT_TRUE(run.closed);

  if (frames == kRefused) {
    EXPECT_EQ(run.result, RunResult::PictureUnreadable);
    EXPECT_TRUE(EarlierRunIntact(m_workDir)) << "an undecodable picture changed the work directory";
    return;
  }
  EXPECT_EQ(run.result, RunResult::Completed);
  EXPECT_EQ(run.saved, frames - GetParam().damaged);
  EXPECT_EQ(run.damaged, GetParam().damaged);
  EXPECT_EQ(run.notSaved, 0);
  const QByteArray logo = ReadWholeFile(m_workDir + QStringLiteral("/logo.c"));
  EXPECT_TRUE(logo.endsWith(kClosingLine));
  EXPECT_EQ(logo.count(SeparatorLine()), frames);
  EXPECT_EQ(logo.count("0x"), frames * 200 * 100);
  if (frames > 0) {
    EXPECT_TRUE(logo.startsWith("#define LOGO_W\t200\n#define LOGO_H\t100\n#define FRAME_COUT\t\t" +
                                QByteArray::number(frames) + "\n"));
  } else {
    EXPECT_EQ(logo, kClosingLine);
  }
  for (int n = 1; n <= frames; ++n)
    EXPECT_EQ(QImage(FrameBmpPath(m_workDir + u'/', n)).size(), QSize(200, 100)) << "frame " << n;
  // Also sound at the fuzzer's size and every pixel format.
  EXPECT_EQ(fuzzing::RunConversionOnce(Data(), Size()), "");
}

TEST_P(HostilePicture, CommandLineSaysWhatHappened) {
  const CliRun run = RunConverter({QStringLiteral("-o"), m_workDir, m_picture});
  ASSERT_TRUE(run.finished) << run.err.toStdString();
  EXPECT_FALSE(run.err.contains(QStringLiteral("Sanitizer")) ||
               run.err.contains(QStringLiteral("runtime error")))
      << run.err.toStdString();
  if (GetParam().frames == kRefused) {
    EXPECT_EQ(run.status, 1);
    // The decoder's own words stand between the two.
    EXPECT_TRUE(run.Messages().startsWith(
        QStringLiteral("tessarin-convert: %1: cannot be decoded as a picture").arg(m_picture)))
        << run.Messages().toStdString();
    EXPECT_TRUE(run.Messages().endsWith(QStringLiteral("; nothing was written\n")))
        << run.Messages().toStdString();
    EXPECT_EQ(run.Messages().count(u'\n'), 1);
    EXPECT_EQ(run.out, QString());
    EXPECT_TRUE(EarlierRunIntact(m_workDir));
    return;
  }
  const int frames = GetParam().frames;
  const int damaged = GetParam().damaged;
  if (damaged > 0) {
    // One line that names the damaged frames, the last ones, and why.
    EXPECT_EQ(run.status, 4) << run.err.toStdString();
    EXPECT_TRUE(run.Messages().startsWith(
        QStringLiteral("tessarin-convert: %1 of %2 frames were written as far as the damaged "
                       "picture holds them: %3/%4.bmp (%5: ")
            .arg(damaged)
            .arg(frames)
            .arg(m_workDir)
            .arg(frames, 4, 10, QLatin1Char('0'))
            .arg(m_picture)))
        << run.Messages().toStdString();
    if (GetParam().words != nullptr) {
      EXPECT_TRUE(run.Messages().contains(QLatin1String(GetParam().words)))
          << run.Messages().toStdString();
    }
    EXPECT_EQ(run.Messages().count(u'\n'), 1);
    return;
  }
  EXPECT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(run.Messages(), QString());
  EXPECT_TRUE(run.out.startsWith(QStringLiteral("Wrote %1 frame%2 of 200x100 rgb565 to %3")
                                     .arg(frames)
                                     .arg(frames == 1 ? "" : "s")
                                     .arg(m_workDir)))
      << run.out.toStdString();
}

#ifdef TESSARIN_HAVE_PREVIEW
TEST_P(HostilePicture, PreviewShowsItOrResetsOnce) {
  EXPECT_EQ(fuzzing::PreviewLoadOnce(Data(), Size()), "");
  EXPECT_EQ(fuzzing::PreviewShowsPicture(), GetParam().frames != kRefused);
}
#endif

std::string CaseName(const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; }

std::vector<HostileCase> Concatenated() {
  std::vector<HostileCase> all(std::begin(kPictures), std::end(kPictures));
  all.insert(all.end(), std::begin(kBmpPictures), std::end(kBmpPictures));
  return all;
}

INSTANTIATE_TEST_SUITE_P(Files, HostilePicture, ::testing::ValuesIn(Concatenated()), CaseName);

}  // namespace
}  // namespace tessarin::testing
