// Still PNGs inflated ahead of libspng on a thread of their own, against the same files read
// as they stand on one thread: the same frame, damage and failure for every file, sound or
// damaged, since only sound data is ever taken from the inflater.

#include <gtest/gtest.h>

#include <QtEndian>

#include <spng.h>

#include "engine/core/FailureReason.h"
#include "engine/core/FrameThreads.h"
#include "engine/decode/DecoderCache.h"
#include "engine/decode/FrameSource.h"
#include "engine/decode/PngInflating.h"
#include "tests/imaging/ImagingFixtures.h"
#include "tests/support/TestSupport.h"
#include "tools/PngWriter.h"

namespace tessarin {
namespace {

using testing::TempFolder;

using Chunk = testing::PngChunk;
using testing::ChunkBytes;
using testing::ChunksOf;
using testing::PngOf;

// A picture large enough for many stored blocks and many handed-on pieces, its image data in
// eight IDAT chunks.
QByteArray BigPng(int colourType, int depth, bool interlaced) {
  PngPicture picture;
  picture.width = 401;
  picture.height = 523;
  picture.colourType = colourType;
  picture.bitDepth = depth;
  picture.interlaced = interlaced;
  const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
  const std::uint32_t levels = colourType == 3 ? 16 : 1u << depth;
  for (std::uint32_t i = 0; i < picture.width * picture.height; ++i)
    for (int c = 0; c < channels; ++c)
      picture.samples.push_back(
          std::uint16_t((((i * 2654435761u) >> 7) ^ (i / 401 * 13 + c)) % levels));
  for (std::uint32_t i = 0; colourType == 3 && i < levels; ++i)
    picture.palette.push_back(qRgba(int(i * 16), int(255 - i * 9), int(i * 5), 255));
  // The encoder's IDAT chunks made into chunks of the given size.
  std::vector<Chunk> out;
  QByteArray data;
  for (Chunk& chunk : ChunksOf(WritePng(picture))) {
    if (chunk.type == "IDAT") {
      data += chunk.data;
      continue;
    }
    if (chunk.type == "IEND") {
      const qsizetype part = data.size() / 8 + 1;
      for (qsizetype at = 0; at < data.size(); at += part)
        out.push_back({"IDAT", data.mid(at, part)});
    }
    out.push_back(chunk);
  }
  return PngOf(out);
}

// The whole image as 16-bit RGBA, by libspng from wherever `source` points it; empty when it
// fails.
std::vector<std::uint8_t> SpngPixels(const std::function<void(spng_ctx*)>& source, int flags = 0) {
  spng_ctx* ctx = spng_ctx_new(flags);
  source(ctx);
  std::size_t size = 0;
  std::vector<std::uint8_t> pixels;
  if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA16, &size) == 0) {
    pixels.resize(size);
    if (spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA16, 0) != 0) pixels.clear();
  }
  spng_ctx_free(ctx);
  return pixels;
}

struct Outcome {
  Status status = GenericError;
  QString reason;
  QImage frame;
  QString damage;
};

Outcome DecodeOn(unsigned threads, const QString& path) {
  Outcome outcome;
  std::shared_ptr<imaging::Decoder> decoder;
  outcome.status = imaging::Decoder::Open(path, threads, decoder);
  if (outcome.status != Ok) {
    outcome.reason = imaging::TakeFailureReason(outcome.status);
  } else {
    outcome.frame = decoder->FirstFrame();
    outcome.damage = decoder->FirstFrameDamage();
  }
  return outcome;
}

// Changes made to a sound file, each of a kind a damaged or odd file has.
using Change = std::function<QByteArray(const QByteArray&)>;

QByteArray WithChunks(const QByteArray& png, const std::function<void(std::vector<Chunk>&)>& edit) {
  std::vector<Chunk> chunks = ChunksOf(png);
  edit(chunks);
  return PngOf(chunks);
}

// The image data's chunk n, counted from the last when n is negative.
Chunk& IdatChunk(std::vector<Chunk>& chunks, int n) {
  std::vector<Chunk*> idat;
  for (Chunk& chunk : chunks)
    if (chunk.type == "IDAT") idat.push_back(&chunk);
  return *idat[std::size_t(n < 0 ? qsizetype(idat.size()) + n : n)];
}

struct FileCase {
  const char* name;
  Change change;
  bool remade;   // the inflater takes the file (it may still find it unsound)
  bool taken;    // what it inflated is decoded and kept
  bool damaged;  // the frame comes with damage told, whichever way it was decoded
};

// The file with its image data in one IDAT chunk, that chunk's CRC wrong.
QByteArray WithWrongCrcInTheOnlyImageData(const QByteArray& png) {
  QByteArray out("\x89PNG\r\n\x1a\n", 8);
  Chunk data{"IDAT", {}};
  for (const Chunk& chunk : ChunksOf(png)) {
    if (chunk.type == "IDAT") {
      data.data += chunk.data;
      continue;
    }
    if (chunk.type == "IEND") out += ChunkBytes(data, false);
    out += ChunkBytes(chunk);
  }
  return out;
}

const FileCase kFileCases[] = {
    {"Sound", [](const QByteArray& png) { return png; }, true, true, false},
    {"WrongCrcInImageData",
     [](const QByteArray& png) {
       std::vector<Chunk> chunks = ChunksOf(png);
       QByteArray out("\x89PNG\r\n\x1a\n", 8);
       int idat = 0;
       for (const Chunk& chunk : chunks)
         out += ChunkBytes(chunk, !(chunk.type == "IDAT" && idat++ == 3));
       return out;
     },
     true, false, true},
    {"WrongCrcInTheOnlyImageData", WithWrongCrcInTheOnlyImageData, true, false, true},
    // libspng drops an ancillary chunk with a wrong CRC, from the remade file as from this one.
    {"WrongCrcInTextAfterImageData",
     [](const QByteArray& png) {
       std::vector<Chunk> chunks = ChunksOf(png);
       QByteArray out("\x89PNG\r\n\x1a\n", 8);
       for (const Chunk& chunk : chunks) {
         if (chunk.type == "IEND")
           out += ChunkBytes({"tEXt", QByteArray("Comment\0after", 13)}, false);
         out += ChunkBytes(chunk);
       }
       return out;
     },
     true, true, false},
    {"DataChangedUnderItsCrc",
     [](const QByteArray& png) {
       return WithChunks(png, [](std::vector<Chunk>& chunks) {
         QByteArray& data = IdatChunk(chunks, 2).data;
         data[100] = char(data[100] ^ 0x5A);
       });
     },
     true, false, true},
    {"BytesAfterTheStream",
     [](const QByteArray& png) {
       return WithChunks(png, [](std::vector<Chunk>& chunks) {
         IdatChunk(chunks, -1).data += QByteArray("junk");
       });
     },
     true, false, false},
    {"StreamEndsEarly",
     [](const QByteArray& png) {
       return WithChunks(png, [](std::vector<Chunk>& chunks) {
         for (auto it = chunks.begin(); it != chunks.end(); ++it)
           if (it->type == "IDAT" && (it + 1)->type == "IDAT" && (it + 2)->type == "IEND") {
             chunks.erase(it + 1);
             break;
           }
       });
     },
     true, false, true},
    {"TextBetweenImageData",
     [](const QByteArray& png) {
       return WithChunks(png, [](std::vector<Chunk>& chunks) {
         for (auto it = chunks.begin(); it != chunks.end(); ++it)
           if (it->type == "IDAT") {
             chunks.insert(it + 1, Chunk{"tEXt", QByteArray("Comment\0between", 15)});
             break;
           }
       });
     },
     false, false, true},
    {"TextAfterImageData",
     [](const QByteArray& png) {
       return WithChunks(png, [](std::vector<Chunk>& chunks) {
         chunks.insert(chunks.end() - 1, Chunk{"tEXt", QByteArray("Comment\0after", 13)});
       });
     },
     true, true, false},
    {"NoEnd", [](const QByteArray& png) { return png.left(png.size() - 12); }, false, false, false},
    {"CutInImageData", [](const QByteArray& png) { return png.left(png.size() * 2 / 3); }, false,
     false, true},
};

struct Kind {
  const char* name;
  int colourType;
  int depth;
  bool interlaced;
};

const Kind kKinds[] = {
    {"Rgb8", 2, 8, false},          {"Rgba16", 6, 16, false},    {"Palette4", 3, 4, false},
    {"InterlacedRgb8", 2, 8, true}, {"GreyAlpha8", 4, 8, false},
};

class PngInflatingTest : public ::testing::TestWithParam<std::tuple<Kind, FileCase>> {};

TEST_P(PngInflatingTest, GivesWhatTheFileAsItStandsGives) {
  const auto& [kind, file] = GetParam();
  const QByteArray bytes = file.change(BigPng(kind.colourType, kind.depth, kind.interlaced));
  TempFolder folder;
  const QString path = folder.File("picture.png");
  ASSERT_TRUE(testing::WriteWholeFile(path, bytes));

  {
    std::unique_ptr<imaging::ParkedFile> parked;
    ASSERT_EQ(imaging::ParkedFile::Open(path, parked), Ok);
    const std::unique_ptr<imaging::InflatingStill> inflating =
        imaging::InflatingStill::Open(*parked);
    EXPECT_EQ(inflating != nullptr, file.remade);
    if (inflating) {
      EXPECT_EQ(inflating->Sound(), file.taken);
    }
    // The remade file is a PNG of the very pixels, read as the decoder reads it.
    if (inflating && file.taken) {
      const std::vector<std::uint8_t> remade = SpngPixels(
          [&](spng_ctx* ctx) {
            spng_set_png_stream(ctx, imaging::InflatingStill::Read, inflating.get());
            spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_DISCARD);
          },
          SPNG_CTX_IGNORE_ADLER32);
      const std::vector<std::uint8_t> original = SpngPixels([&](spng_ctx* ctx) {
        spng_set_png_buffer(ctx, bytes.constData(), std::size_t(bytes.size()));
      });
      ASSERT_FALSE(original.empty());
      EXPECT_TRUE(remade == original);
    }
  }

  const Outcome alone = DecodeOn(1, path);
  const std::uint64_t started = imaging::InflatersStarted();
  const std::uint64_t decodedAhead = imaging::StillsDecodedAhead();
  const Outcome ahead = DecodeOn(4, path);
  EXPECT_EQ(imaging::InflatersStarted() - started, file.remade ? 1u : 0u);
  EXPECT_EQ(imaging::StillsDecodedAhead() - decodedAhead, file.taken ? 1u : 0u);
  EXPECT_EQ(ahead.status, alone.status);
  EXPECT_EQ(ahead.reason, alone.reason);
  EXPECT_EQ(ahead.damage, alone.damage);
  EXPECT_EQ(ahead.frame.format(), alone.frame.format());
  EXPECT_TRUE(ahead.frame == alone.frame);
  EXPECT_EQ(alone.status, Ok);
  EXPECT_EQ(alone.damage.isEmpty(), !file.damaged) << alone.damage.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, PngInflatingTest,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::ValuesIn(kFileCases)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) + "_" +
                                  std::get<1>(test.param).name;
                         });

// Headers declaring more than a picture may have, in files of a few bytes: at any number of
// threads they fail as they do on one, no inflater is started for them (nothing is held for
// their image data) and the inflater's own sums refuse those past its limit, even where the
// product wraps around.
struct VastCase {
  const char* name;
  std::uint32_t width, height;
  std::uint8_t depth, colourType;
  bool inflaterRefuses;
};

const VastCase kVastCases[] = {
    // 450 MB of packed rows, 3.6 GB as decoded.
    {"Grey1", 60000, 60000, 1, 0, false},
    {"Rgba8Past512MiB", 20000, 20000, 8, 6, true},
    // 2147463580 rows of 8589934865 bytes: 536565084 once wrapped around at 2^64.
    {"Rgba16WrapsAround", 1073751858, 2147463580, 16, 6, true},
};

class VastHeader : public ::testing::TestWithParam<VastCase> {};

TEST_P(VastHeader, IsRefusedBeforeAnythingIsHeld) {
  const VastCase& c = GetParam();
  QByteArray ihdr(13, '\0');
  qToBigEndian(c.width, ihdr.data());
  qToBigEndian(c.height, ihdr.data() + 4);
  ihdr[8] = char(c.depth);
  ihdr[9] = char(c.colourType);
  const QByteArray bytes =
      PngOf({{"IHDR", ihdr}, {"IDAT", qCompress(QByteArray(64, '\0')).mid(4)}, {"IEND", {}}});
  TempFolder folder;
  const QString path = folder.File("vast.png");
  ASSERT_TRUE(testing::WriteWholeFile(path, bytes));

  const Outcome alone = DecodeOn(1, path);
  const std::uint64_t started = imaging::InflatersStarted();
  const Outcome ahead = DecodeOn(4, path);
  EXPECT_EQ(imaging::InflatersStarted(), started);
  EXPECT_NE(alone.status, Ok);
  EXPECT_EQ(ahead.status, alone.status);
  EXPECT_EQ(ahead.reason, alone.reason);

  if (c.inflaterRefuses) {
    std::unique_ptr<imaging::ParkedFile> parked;
    ASSERT_EQ(imaging::ParkedFile::Open(path, parked), Ok);
    EXPECT_EQ(imaging::InflatingStill::Open(*parked), nullptr);
    EXPECT_EQ(imaging::InflatersStarted(), started);
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, VastHeader, ::testing::ValuesIn(kVastCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tessarin
