/*
 * Turns a GifPicture into the bytes of a GIF89a file. WriteGif lays down the header, the optional
 * global table and the loop extension, lets WriteFrame append each frame, and ends with the
 * trailer. WriteFrame first settles a palette and one index per pixel, either as given or gathered
 * from the pixels; CompressIndices then turns the indices into LZW codes with the help of
 * Dictionary and CodeWriter. All of them append to one buffer, in file order. A single refused
 * frame empties the whole result, and WriteGifFile then leaves its file untouched.
 */
#include "tools/GifWriter.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace tessarin {

namespace {

constexpr int kMaxCodes = 4096;

void PutByte(QByteArray& out, int value) { out.append(static_cast<char>(value & 0xff)); }

// Low byte first, as GIF stores its 16-bit fields: 300 (0x012C) becomes 2C 01.
void PutWord(QByteArray& out, int value) {
  PutByte(out, value);
  PutByte(out, value >> 8);
}

// Packs variable-width codes least significant bit first and cuts them into sub-blocks of
// at most 255 bytes, as the format wants them.
class CodeWriter {
 public:
  explicit CodeWriter(QByteArray& out) : out_(out) {}

  void Put(int code, int width) {
    // At most 7 bits are left from the call before, so a 12-bit code brings bits_ to 19 bits at
    // the most. Code 4 and then code 1, each 3 bits wide, leave 001100 waiting and no byte written
    // yet.
    bits_ |= static_cast<uint32_t>(code) << bitCount_;
    bitCount_ += width;
    while (bitCount_ >= 8) {
      PutBlockByte(static_cast<uint8_t>(bits_ & 0xff));
      bits_ >>= 8;
      bitCount_ -= 8;
    }
  }

  void Finish() {
    // The leftover bits go out as one last byte, padded with zeros at the top.
    if (bitCount_ > 0) PutBlockByte(static_cast<uint8_t>(bits_ & 0xff));
    bits_ = 0;
    bitCount_ = 0;
    FlushBlock();
    PutByte(out_, 0);  // block terminator
  }

 private:
  void PutBlockByte(uint8_t value) {
    // Bytes wait here because a sub-block's length comes before its data.
    block_[blockSize_++] = value;
    if (blockSize_ == 255) FlushBlock();
  }

  void FlushBlock() {
    // A length of 0 would be read as the terminator and end the image data early.
    if (blockSize_ == 0) return;
    PutByte(out_, blockSize_);
    out_.append(reinterpret_cast<const char*>(block_.data()), blockSize_);
    blockSize_ = 0;
  }

  QByteArray& out_;
  uint32_t bits_ = 0;
  int bitCount_ = 0;
  std::array<uint8_t, 255> block_{};
  int blockSize_ = 0;
};

// Open-addressing dictionary keyed by (prefix code, next index); small enough that a reset
// on every clear code costs nothing next to the pixels.
class Dictionary {
 public:
  Dictionary() { Clear(); }

  // Keys are never negative, so -1 can mark a free slot. codes_ may keep old values, as it is read
  // only where a key matches.
  void Clear() { keys_.fill(-1); }

  // The code for prefix+index, or -1.
  int Find(int prefix, int index, int& slot) const {
    // An index fits in 8 bits, so each pair has a key of its own: prefix 6 with index 1 gives
    // 0x601.
    const int32_t key = (prefix << 8) | index;
    slot = static_cast<int>((static_cast<uint32_t>(key) * 2654435761u) % kSize);
    // The search ends because CompressIndices clears the table long before its slots run out.
    // After a miss, slot is the free place that Insert must be given, with no other Insert or
    // Clear in between.
    while (keys_[slot] != -1) {
      if (keys_[slot] == key) return codes_[slot];
      slot = slot + 1 == kSize ? 0 : slot + 1;
    }
    return -1;
  }

  void Insert(int slot, int prefix, int index, int code) {
    keys_[slot] = (prefix << 8) | index;
    codes_[slot] = static_cast<int16_t>(code);
  }

 private:
  static constexpr int kSize = 8191;  // prime, about twice the code space
  std::array<int32_t, kSize> keys_{};
  std::array<int16_t, kSize> codes_{};
};

// Grows prefix, the code of the longest known run, index by index, and writes it when the run is
// no longer in the dictionary. Indices 1, 1, 1 with minCodeSize 2 give clear (4), 1, 6 and end
// (5), where 6 stands for the pair 1, 1 entered after the first code.
void CompressIndices(QByteArray& out, const std::vector<uint8_t>& indices, int minCodeSize) {
  PutByte(out, minCodeSize);
  CodeWriter writer(out);
  const int clearCode = 1 << minCodeSize;
  const int endCode = clearCode + 1;
  auto dictionary = std::make_unique<Dictionary>();
  int codeSize = minCodeSize + 1;
  // The clear and end codes take the two values after the indices: with minCodeSize 2 they are 4
  // and 5, and the first entry is 6.
  int nextCode = clearCode + 2;
  writer.Put(clearCode, codeSize);
  if (indices.empty()) {  // an image of no pixels
    writer.Put(endCode, codeSize);
    writer.Finish();
    return;
  }

  int prefix = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const int index = indices[i];
    int slot = 0;
    const int found = dictionary->Find(prefix, index, slot);
    if (found >= 0) {
      prefix = found;
      continue;
    }
    writer.Put(prefix, codeSize);
    dictionary->Insert(slot, prefix, index, nextCode);
    // With minCodeSize 2 the first three entries take 6, 7 and 8. nextCode is then 9, above 1 <<
    // 3, and the width goes from 3 to 4 bits.
    ++nextCode;
    // The reader adds its entry one code later than we do, so it widens once it has seen
    // the code after the one that filled the current width.
    if (nextCode > (1 << codeSize) && codeSize < 12) ++codeSize;
    // Codes have at most 12 bits, so the table starts afresh here. The clear code still goes out
    // in the old width; the reader returns to the first width only after reading it.
    if (nextCode == kMaxCodes) {
      writer.Put(clearCode, codeSize);
      dictionary->Clear();
      codeSize = minCodeSize + 1;
      nextCode = clearCode + 2;
    }
    // The index that broke the run starts the next one, so no pixel is lost.
    prefix = index;
  }
  writer.Put(prefix, codeSize);
  writer.Put(endCode, codeSize);
  writer.Finish();
}

// The smallest table of 2^bits entries that holds the colours, never below two entries: 5 colours
// need 3 bits, and 0 or 1 still give 1.
int TableBits(size_t colours) {
  int bits = 1;
  while ((size_t{1} << bits) < colours) ++bits;
  return bits;
}

void PutTable(QByteArray& out, const std::vector<QRgb>& palette, int bits) {
  for (int i = 0; i < (1 << bits); ++i) {
    // A table must be as long as its size field says, so missing entries are filled with black.
    const QRgb colour = i < static_cast<int>(palette.size()) ? palette[i] : 0;
    PutByte(out, qRed(colour));
    PutByte(out, qGreen(colour));
    PutByte(out, qBlue(colour));
  }
}

// Rows in the order an interlaced image stores them: every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
std::vector<uint8_t> Interlaced(const std::vector<uint8_t>& indices, int width, int height) {
  std::vector<uint8_t> out;
  out.reserve(indices.size());
  // For a height of 10 the rows come out as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9. In a low image a pass
  // that starts below the last row adds nothing.
  const int starts[4] = {0, 4, 2, 1};
  const int steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = starts[pass]; y < height; y += steps[pass])
      out.insert(out.end(), indices.begin() + size_t(y) * width,
                 indices.begin() + size_t(y + 1) * width);
  return out;
}

// Every check comes before the first append, so a refused frame leaves the buffer as it was.
bool WriteFrame(QByteArray& out, const GifFrame& frame, bool haveGlobalTable) {
  if (frame.width < 0 || frame.height < 0 || frame.width > 65535 || frame.height > 65535 ||
      frame.left < 0 || frame.top < 0 || frame.left > 65535 || frame.top > 65535)
    return false;
  if (frame.disposal < 0 || frame.disposal > 7) return false;
  const size_t area = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);

  std::vector<QRgb> palette;
  std::vector<uint8_t> indices;
  int transparent = -1;
  bool localTable = true;
  if (!frame.indices.empty()) {
    if (frame.indices.size() != area) return false;
    palette = frame.palette;
    indices = frame.indices;
    transparent = frame.transparentIndex;
    // Ready-made indices without a palette of their own refer to the global table.
    localTable = !palette.empty();
    if (!localTable && !haveGlobalTable) return false;
  } else {
    if (frame.pixels.size() != area) return false;
    // Index 0 is the transparent one when any pixel is transparent.
    const bool hasTransparent = std::any_of(frame.pixels.begin(), frame.pixels.end(),
                                            [](QRgb p) { return qAlpha(p) == 0; });
    if (hasTransparent) {
      palette.push_back(0);
      transparent = 0;
    }
    QHash<QRgb, uint8_t> lookup;
    indices.reserve(frame.pixels.size());
    for (QRgb pixel : frame.pixels) {
      if (qAlpha(pixel) == 0) {
        indices.push_back(0);
        continue;
      }
      // Alpha is dropped, so a half-transparent pixel shares the entry of its opaque colour.
      // Opaque black still gets an entry apart from the transparent one.
      const QRgb colour = pixel & 0xffffff;
      auto it = lookup.constFind(colour);
      if (it == lookup.constEnd()) {
        // With the transparent entry, 255 colours fill all 256 places an 8-bit index can reach.
        if (lookup.size() >= 255) return false;
        it = lookup.insert(colour, static_cast<uint8_t>(palette.size()));
        palette.push_back(colour);
      }
      indices.push_back(it.value());
    }
  }
  const int tableBits = TableBits(palette.size());
  // GIF's LZW starts at 2 bits or more, so even a two-colour table, with tableBits 1, is
  // compressed with 2.
  const int codeSize = qMax(2, tableBits);
  for (uint8_t index : indices)
    if (index >= (1 << codeSize)) return false;

  out.append(frame.junkBefore);
  // Graphic control extension.
  PutByte(out, 0x21);
  PutByte(out, 0xf9);
  PutByte(out, 4);
  // The disposal sits above the transparency flag: disposal 2 with a transparent index gives 9.
  PutByte(out, (frame.disposal << 2) | (transparent >= 0 ? 1 : 0));
  PutWord(out, qBound(0, frame.delayCentiseconds, 65535));
  PutByte(out, transparent >= 0 ? transparent : 0);
  PutByte(out, 0);

  // Image descriptor, with a local colour table unless the frame uses the global one.
  PutByte(out, 0x2c);
  PutWord(out, frame.left);
  PutWord(out, frame.top);
  PutWord(out, frame.width);
  PutWord(out, frame.height);
  // The size field holds the bits less one: 5 colours take 3 bits, so the byte is 0x82 and eight
  // entries follow.
  PutByte(out, (localTable ? 0x80 | (tableBits - 1) : 0) | (frame.interlaced ? 0x40 : 0));
  if (localTable) PutTable(out, palette, tableBits);

  CompressIndices(out, frame.interlaced ? Interlaced(indices, frame.width, frame.height) : indices,
                  codeSize);
  return true;
}

}  // namespace

// An empty array means failure, since even a picture without frames has a header and a trailer.
QByteArray WriteGif(const GifPicture& picture) {
  if (picture.screenWidth < 0 || picture.screenHeight < 0 || picture.screenWidth > 65535 ||
      picture.screenHeight > 65535 || picture.globalPalette.size() > 256)
    return {};

  QByteArray out;
  out.append("GIF89a", 6);
  PutWord(out, picture.screenWidth);
  PutWord(out, picture.screenHeight);
  const bool global = !picture.globalPalette.empty();
  const int globalBits = TableBits(picture.globalPalette.size());
  // 8 bits of colour resolution, and the global table's size when there is one.
  PutByte(out, 0x70 | (global ? 0x80 | (globalBits - 1) : 0));
  PutByte(out, 0);  // background index
  PutByte(out, 0);  // square pixels
  if (global) PutTable(out, picture.globalPalette, globalBits);

  if (picture.loop) {
    PutByte(out, 0x21);
    PutByte(out, 0xff);
    PutByte(out, 11);
    out.append("NETSCAPE2.0", 11);
    PutByte(out, 3);
    PutByte(out, 1);
    // By the NETSCAPE2.0 convention a count of 0 repeats for ever.
    PutWord(out, qBound(0, picture.loopCount, 65535));
    PutByte(out, 0);
  }

  for (const GifFrame& frame : picture.frames) {
    if (!WriteFrame(out, frame, global)) return {};
  }
  PutByte(out, 0x3b);
  return out;
}

// The picture is built before the file is opened, so a refused one does not truncate an existing
// file. A write that fails later can leave a partial file behind.
bool WriteGifFile(const QString& path, const GifPicture& picture) {
  const QByteArray bytes = WriteGif(picture);
  if (bytes.isEmpty()) return false;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  if (file.write(bytes) != bytes.size()) return false;
  return file.flush();
}

}  // namespace tessarin
