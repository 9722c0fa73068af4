// Several picture files as one picture of the imaging layer, and the run over it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/FailureReason.h"
#include "engine/decode/DecoderCache.h"
#include "engine/decode/Picture.h"
#include "engine/decode/PictureFiles.h"
#include "engine/decode/SequencePicture.h"
#include "engine/output/OutputStream.h"
#include "engine/run/Conversion.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "tools/GifWriter.h"

namespace tessarin {
namespace {

using imaging::Picture;
using imaging::SequencePicture;

// The picture files lie in a temporary folder that goes with the fixture, so each test starts with
// none. Both helpers return the full path, ready to be handed to SequencePicture::Open.
class SequenceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  // Writes a one-colour PNG. The format is named in the save, so it does not hang on the
  // extension, and RGB32 has no alpha, so even colour 0 comes out as opaque black. A name used
  // before is written over, which the test of changed files relies on.
  QString Still(const QString& name, QRgb colour, QSize size = {3, 2}) const {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = m_dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  // Writes a 3x2 GIF with one frame for each colour given, each frame covering the whole screen:
  // the 6 pixels are 3 * 2.
  QString Animation(const QString& name, const std::vector<QRgb>& colours) const {
    GifPicture picture;
    picture.screenWidth = 3;
    picture.screenHeight = 2;
    for (QRgb c : colours) {
      GifFrame frame;
      frame.width = 3;
      frame.height = 2;
      frame.disposal = 1;
      frame.pixels.assign(6, c);
      picture.frames.push_back(frame);
    }
    const QString path = m_dir.filePath(name);
    EXPECT_TRUE(WriteGifFile(path, picture));
    return path;
  }

  QTemporaryDir m_dir;
};

// Reads one corner pixel of the active frame, which is enough as the pictures here are one colour
// all over. Alpha is forced to 0xFF because qRgb gives opaque values and the comparison takes in
// all 32 bits.
QRgb Colour(GpImage* image) { return ToQImage(image).pixel(0, 0) | 0xFF000000u; }

TEST_F(SequenceTest, FramesAreTheFilesFramesOneAfterAnother) {
  const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
             white = qRgb(255, 255, 255);
  std::shared_ptr<SequencePicture> sequence;
  // One still, an animation of three and another still make 1 + 3 + 1 = 5 frames. The last file is
  // 5x4 where the others are 3x2, so its frame can be told by size as well as by colour.
  ASSERT_EQ(SequencePicture::Open({Still(QStringLiteral("a.png"), red),
                                   Animation(QStringLiteral("b.gif"), {green, white, green}),
                                   Still(QStringLiteral("c.png"), blue, {5, 4})},
                                  1, sequence),
            Ok);
  const Picture picture(sequence);
  imaging::DecoderCache cache;

  BitmapPtr image;
  ASSERT_EQ(imaging::LoadPicture(picture, cache, image), Ok);
  GUID dimension{};
  ASSERT_EQ(GdipImageGetFrameDimensionsList(image.get(), &dimension, 1), Ok);
  // The files count as frames in time, as those of an animated GIF do, so the code that selects
  // frames needs no case of its own for a sequence.
  EXPECT_EQ(dimension, FrameDimensionTime);
  std::uint32_t count = 0;
  ASSERT_EQ(GdipImageGetFrameCount(image.get(), &dimension, &count), Ok);
  EXPECT_EQ(count, 5u);

  const std::vector<QRgb> expected = {red, green, white, green, blue};
  // In order as a run takes them, then backwards, each from a fresh load.
  for (const std::uint32_t n : {0u, 1u, 2u, 3u, 4u, 3u, 2u, 0u, 1u}) {
    SCOPED_TRACE(n);
    BitmapPtr loaded;
    ASSERT_EQ(imaging::LoadPicture(picture, cache, loaded), Ok);
    ASSERT_EQ(GdipImageSelectActiveFrame(loaded.get(), &FrameDimensionTime, n), Ok);
    EXPECT_EQ(Colour(loaded.get()), expected[n]);
    // Each frame keeps the size of its own file: selecting frame 4 gives width 5, not the 3 of the
    // first file.
    std::uint32_t width = 0;
    GdipGetImageWidth(loaded.get(), &width);
    EXPECT_EQ(width, n == 4 ? 5u : 3u);
  }
  // Frames count from 0 here, so 5 is the first index past the end.
  EXPECT_EQ(GdipImageSelectActiveFrame(image.get(), &FrameDimensionTime, 5), InvalidParameter);
}

// More files than are decoded ahead, an animation among them: frames asked for in order, then
// jumps past what was decoded ahead and back.
TEST_F(SequenceTest, FilesDecodedAheadGiveTheirFramesInAnyOrder) {
  QStringList files;
  std::vector<QRgb> expected;
  // File 4 is the only animation, so ten files give 12 frames: 0 to 3 are files 0 to 3, 4 to 6 are
  // the animation, and 7 to 11 are files 5 to 9. From frame 5 on, a frame's number is no longer
  // its file's.
  for (int i = 0; i < 10; ++i) {
    const QRgb colour = qRgb(20 * i, 255 - 20 * i, (i * 97) % 256);
    if (i == 4) {
      const std::vector<QRgb> frames = {colour, qRgb(1, 2, 3), colour};
      files << Animation(QStringLiteral("%1.gif").arg(i), frames);
      expected.insert(expected.end(), frames.begin(), frames.end());
    } else {
      files << Still(QStringLiteral("%1.png").arg(i), colour);
      expected.push_back(colour);
    }
  }
  std::shared_ptr<SequencePicture> sequence;
  ASSERT_EQ(SequencePicture::Open(files, 4, sequence), Ok);
  // Fatal, because the order below is built from the expected count and would ask for frames that
  // do not exist if the two differed.
  ASSERT_EQ(sequence->FrameCount(), expected.size());
  const Picture picture(sequence);
  imaging::DecoderCache cache;

  std::vector<std::uint32_t> order(expected.size());
  std::iota(order.begin(), order.end(), 0u);
  // After the ordered pass: the last frame a second time, back to the start, into the middle of
  // the animation (5 is its second frame), then to and fro between the ends.
  order.insert(order.end(), {11u, 1u, 5u, 6u, 0u, 7u, 11u, 2u, 3u});
  for (const std::uint32_t n : order) {
    SCOPED_TRACE(n);
    BitmapPtr loaded;
    ASSERT_EQ(imaging::LoadPicture(picture, cache, loaded), Ok);
    ASSERT_EQ(GdipImageSelectActiveFrame(loaded.get(), &FrameDimensionTime, n), Ok);
    EXPECT_EQ(Colour(loaded.get()), expected[n]);
  }
}

TEST_F(SequenceTest, OpeningFailsAsTheFirstUnreadableFileDoes) {
  const QString good = Still(QStringLiteral("good.png"), 0);
  const QString missing = m_dir.filePath(QStringLiteral("missing.png"));
  // The missing file is opened alone first, to learn the status and reason the sequence has to
  // give. That reason is taken before the sequence is opened, so the two cannot be mixed up.
  BitmapPtr alone;
  const Status aloneStatus = GdipCreateBitmapFromFile(missing, alone);
  const QString aloneReason = imaging::TakeFailureReason(aloneStatus);

  std::shared_ptr<SequencePicture> sequence;
  // The files on both sides of the missing one are good, so neither a good start nor a good end
  // may hide the failure, and no half-built sequence is handed out.
  const Status status = SequencePicture::Open({good, missing, good}, 1, sequence);
  EXPECT_EQ(status, aloneStatus);
  EXPECT_EQ(imaging::TakeFailureReason(status), aloneReason);
  EXPECT_EQ(sequence, nullptr);
}

// Keeps what is told of each frame, in the order told, and the window the frames are echoed to. It
// leaves the end of the run and the thread count to the base class.
class RunHost final : public ConversionHost {
 public:
  explicit RunHost(QString dir) : m_dir(std::move(dir)) {}
  QString GetWorkDirectory() const override { return m_dir; }
  HWND GetEchoWindow() override { return &m_window; }
  void OnFrameDone(std::uint32_t n, FrameResult result, const QString& reason) override {
    frames.push_back({n, result, reason});
  }
  struct Done {
    std::uint32_t n;
    FrameResult result;
    QString reason;
  };
  std::vector<Done> frames;
  const MemoryWindow& Echo() const { return m_window; }

 private:
  QString m_dir;
  MemoryWindow m_window{QSize(8, 8)};
};

TEST_F(SequenceTest, FileThatVanishesAfterOpeningLosesOnlyItsFrame) {
  const QString vanishing = Still(QStringLiteral("b.png"), qRgb(0, 255, 0));
  std::shared_ptr<SequencePicture> sequence;
  // The vanishing file stands third in the list, so it is frame 3 whatever its name suggests: the
  // order is the one given, not a sorted one.
  ASSERT_EQ(SequencePicture::Open({Still(QStringLiteral("a.png"), qRgb(255, 0, 0)),
                                   Still(QStringLiteral("c.png"), qRgb(0, 0, 255)), vanishing,
                                   Still(QStringLiteral("d.png"), qRgb(255, 255, 255))},
                                  1, sequence),
            Ok);
  // Removed only now, because Open fails on a file that is missing. The run therefore meets the
  // loss when it comes to convert the frame.
  ASSERT_TRUE(QFile::remove(vanishing));

  RunHost host(m_dir.filePath(QStringLiteral("work")));
  RunConversion(host, Picture(std::move(sequence)), 3, 2, 0);
  ASSERT_TRUE(CloseOutputStream());
  ASSERT_EQ(host.frames.size(), 4u);
  for (const RunHost::Done& done : host.frames) {
    SCOPED_TRACE(done.n);
    // The frames after the lost one are still converted, so all four are told, and only the reason
    // for frame 3 names the file.
    EXPECT_EQ(done.result, done.n == 3 ? FrameResult::NotSaved : FrameResult::Saved);
    EXPECT_EQ(done.reason.contains(vanishing), done.n == 3) << done.reason.toStdString();
  }
  // The last frame echoed is the last file's, white (as 5-6-5 holds it); with a frame missing,
  // the run puts no file in place.
  EXPECT_EQ(host.Echo().Snapshot().pixel(0, 0) & 0xF8FCF8, 0xF8FCF8u);
  // Frame 4 was itself saved, so its absence shows that good frames are held back too.
  EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("work/0004.bmp"))));
}

// The run over a sequence, converting every frame at one thread and at four (files decoded
// ahead, frames in flight).
class SequenceRunTest : public SequenceTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  QString WorkDir() const { return m_dir.filePath(QStringLiteral("work")); }
  QString FramePath(std::uint32_t n) const { return FrameBmpPath(WorkDir() + u'/', n); }

  // Converts the files at 3x2 in 24-bit frames, which keep every colour as it is.
  void Convert(const QStringList& files) {
    // A failed ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    std::shared_ptr<SequencePicture> sequence;
    ASSERT_EQ(SequencePicture::Open(files, GetParam(), sequence), Ok);
    m_host.m_workDir = WorkDir();
    m_host.m_threads = GetParam();
    RunConversion(m_host, Picture(std::move(sequence)), 3, 2, 1);
    // RunConversion leaves the stream open, and a run that finds one open is refused, so it is
    // closed here before the next case converts.
    CloseOutputStream();
  }

  testing::RecordingHost m_host;
};

// Files given as a name and the colours of its frames: one a still, more an animation; a name
// given again is the same file again.
struct SequenceCase {
  const char* name;
  // In the order they are given to Open. An entry that repeats a name must repeat its colours,
  // since only the first one writes the file while every one adds to the expected frames.
  std::vector<std::pair<const char*, std::vector<QRgb>>> files;
};

// The first case gives 2 + 1 + 2 + 1 = 6 frames, the second 9, as its one animation has three.
const SequenceCase kSequenceCases[] = {
    {"same_file_twice",
     {{"a.gif", {qRgb(0, 255, 0), qRgb(255, 255, 255)}},
      {"b.png", {qRgb(255, 0, 0)}},
      {"a.gif", {qRgb(0, 255, 0), qRgb(255, 255, 255)}},
      {"b.png", {qRgb(255, 0, 0)}}}},
    // More files than a decoder cache keeps, an animation among them.
    {"seven_files",
     {{"1.png", {qRgb(10, 20, 30)}},
      {"2.png", {qRgb(40, 50, 60)}},
      {"3.gif", {qRgb(70, 80, 90), qRgb(1, 2, 3), qRgb(70, 80, 90)}},
      {"4.png", {qRgb(100, 110, 120)}},
      {"5.png", {qRgb(130, 140, 150)}},
      {"6.png", {qRgb(160, 170, 180)}},
      {"7.png", {qRgb(190, 200, 210)}}}},
};

TEST_P(SequenceRunTest, EveryFileGivesItsFramesInOrder) {
  for (const SequenceCase& c : kSequenceCases) {
    SCOPED_TRACE(c.name);
    m_host.Clear();
    // Frames left by the case before could otherwise pass for this one's, or trip the check that
    // no frame follows the last.
    QDir(WorkDir()).removeRecursively();
    QStringList files;
    std::vector<QRgb> expected;
    for (const auto& [name, colours] : c.files) {
      const QString fileName = QString::fromLatin1(name);
      const QString path = m_dir.filePath(fileName);
      // Written once only; the path is still listed again below, so the sequence gets the same
      // file twice.
      if (!files.contains(path)) {
        if (colours.size() == 1)
          Still(fileName, colours.front());
        else
          Animation(fileName, colours);
      }
      files << path;
      expected.insert(expected.end(), colours.begin(), colours.end());
    }

    ASSERT_NO_FATAL_FAILURE(Convert(files));

    EXPECT_EQ(m_host.m_runs, std::vector<RunResult>{RunResult::Completed});
    ASSERT_EQ(m_host.m_frames, std::vector<FrameResult>(expected.size(), FrameResult::Saved));
    // Frame files count from 1 and the expected colours from 0, hence the n - 1.
    for (std::uint32_t n = 1; n <= expected.size(); ++n) {
      const QImage frame(FramePath(n));
      ASSERT_FALSE(frame.isNull()) << "frame " << n;
      EXPECT_EQ(frame.pixel(1, 1), expected[n - 1]) << "frame " << n;
    }
    // One frame too many would show as the next number, for instance 0007.bmp after the six of the
    // first case.
    EXPECT_FALSE(QFileInfo::exists(FramePath(static_cast<std::uint32_t>(expected.size()) + 1)));
  }
}

// A file rewritten while the run is on it or on an earlier one gives no frames of another
// picture: the run ends at one of its frames and the earlier run's files stay.
TEST_P(SequenceRunTest, FileChangedDuringTheRunEndsItAndReplacesNothing) {
  // Frames past those in flight when frame 1 is told: the run still has that file to read.
  constexpr int kLater = 12;
  // In the first case 12 stills give 12 frames and the last file changes. In the second the first
  // file is an animation of 12 frames followed by 11 stills, 23 frames in all, and that animation
  // changes while the run is on it.
  const struct {
    const char* name;
    int animationFrames;  // of the first file; 1 for a still
    int changed;          // the file rewritten when frame 1 is told
  } cases[] = {{"later_file", 1, kLater - 1}, {"file_being_converted", kLater, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_host.Clear();
    QStringList files;
    std::vector<std::uint32_t> firstFrames;  // of each file, 1-based
    std::uint32_t frames = 0;
    for (int i = 0; i < kLater; ++i) {
      const QString name = QStringLiteral("%1-%2").arg(c.name).arg(i + 1);
      const QRgb colour = qRgb(20 * i, 100, 200 - 10 * i);
      const int count = i == 0 ? c.animationFrames : 1;
      files << (count > 1 ? Animation(name + QStringLiteral(".gif"),
                                      std::vector<QRgb>(static_cast<std::size_t>(count), colour))
                          : Still(name + QStringLiteral(".png"), colour));
      // Noted before the count is added: with the animation first, the files start at frames 1,
      // 13, 14 and so on up to 23.
      firstFrames.push_back(frames + 1);
      frames += static_cast<std::uint32_t>(count);
    }
    const QString changing = files[c.changed];
    ASSERT_TRUE(testing::PlantEarlierRun(WorkDir()));
    m_host.m_onFrame = [&](std::uint32_t n, FrameResult) {
      // Larger than before, so no clock's grain can hide the change.
      if (n != 1) return;
      // The bare file name makes the helpers write to the same path again. A still grows from 3x2
      // to 5x4, an animation from 12 frames to 13.
      if (changing.endsWith(QStringLiteral(".png"))) {
        Still(QFileInfo(changing).fileName(), qRgb(1, 2, 3), {5, 4});
      } else {
        Animation(QFileInfo(changing).fileName(), std::vector<QRgb>(kLater + 1, qRgb(1, 2, 3)));
      }
    };

    ASSERT_NO_FATAL_FAILURE(Convert(files));
    // The hook holds references to this pass's locals while the host outlives them, so it is
    // dropped before they go.
    m_host.m_onFrame = nullptr;

    ASSERT_EQ(m_host.m_runs, std::vector<RunResult>{RunResult::ReloadFailed});
    const QString reason = m_host.m_runReasons.front();
    EXPECT_TRUE(reason.contains(changing) && reason.contains(QStringLiteral("changed")))
        << reason.toStdString();
    ASSERT_FALSE(m_host.m_frameLog.empty());
    // The failed frame has to be the last one told; the check above keeps back() off an empty log.
    const testing::RecordingHost::FrameDone failed = m_host.m_frameLog.back();
    EXPECT_EQ(failed.result, FrameResult::LoadFailed);
    EXPECT_EQ(failed.reason, reason);
    // The failed frame is the changed file's, and every frame before it was saved.
    const std::uint32_t first = std::max(firstFrames[c.changed], 2u);
    // The frames of a file end just before the next file's first, or at the last frame of all. The
    // later file leaves only frame 12 to fail. The animation allows 2 to 12, as frame 1 had
    // already been told when the file changed.
    const std::uint32_t last = c.changed + 1 < kLater ? firstFrames[c.changed + 1] - 1 : frames;
    EXPECT_GE(failed.number, first);
    EXPECT_LE(failed.number, last);
    std::vector<std::pair<std::uint32_t, FrameResult>> told;
    // The list is compared as a whole, so a frame left out, told twice or told after the failed
    // one is caught.
    for (std::uint32_t n = 1; n < failed.number; ++n) told.emplace_back(n, FrameResult::Saved);
    told.emplace_back(failed.number, FrameResult::LoadFailed);
    EXPECT_EQ(m_host.NumberedFrames(), told);
    EXPECT_TRUE(testing::EarlierRunIntact(WorkDir()));
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, SequenceRunTest, ::testing::Values(1u, 4u),
                         [](const auto& param) {
                           // Test names may hold only letters, digits and underscores.
                           return std::to_string(param.param) + "_threads";
                         });

// Plain character order would put "10.png" before "2.png". Where the numbers are equal, as in
// "a02" and "a2", the one with the leading zero comes first, and capitals do not set names apart
// from the numbers that follow.
TEST(NaturalOrderTest, DigitsCompareAsNumbersAndEveryNameHasOnePlace) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"2.png", "10.png"},  {"frame9.png", "frame10.png"}, {"a.png", "b.png"},
      {"B1.png", "b2.png"}, {"a02.png", "a2.png"},         {"shot 1 b.png", "shot 1 c.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    // Asked both ways round: an order that took two different names for equal would answer false
    // twice and fail here.
    EXPECT_TRUE(imaging::NaturalLess(QString::fromUtf8(c.before), QString::fromUtf8(c.after)));
    EXPECT_FALSE(imaging::NaturalLess(QString::fromUtf8(c.after), QString::fromUtf8(c.before)));
  }
}

TEST_F(SequenceTest, FolderGivesItsPictureFilesInNaturalOrder) {
  // The content is no picture at all, so the choice must go by the names alone. The hidden file
  // and those without a picture's extension are to be left out.
  for (const char* name : {"10.png", "2.jpg", "1.gif", "notes.txt", ".hidden.png", "README"})
    ASSERT_TRUE(testing::WriteWholeFile(m_dir.filePath(QString::fromLatin1(name)), "x"));
  // A folder named like a picture must not be listed as a file.
  ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("3.png")));
  QStringList names;
  for (const QString& path : imaging::PictureFilesIn(m_dir.path()))
    names << QFileInfo(path).fileName();
  EXPECT_EQ(names, (QStringList{QStringLiteral("1.gif"), QStringLiteral("2.jpg"),
                                QStringLiteral("10.png")}));
}

}  // namespace
}  // namespace tessarin
