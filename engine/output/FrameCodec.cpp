/*
 * Packs an animation of 16-bit words into one byte blob, reads frames back out of it, and prints
 * the blob and its player as C source. Encoding first scans the frames for a shared palette, then
 * encodes them in parallel, and finally joins them on the calling thread behind a header, the
 * palette and a table of offsets. Each encoded frame begins with a tag byte that names its
 * encoding. Decoding is handed to the player engine, which needs frames that do not stand alone to
 * be played in order on one buffer.
 */
#include "engine/output/FrameCodec.h"

#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>

#include "engine/core/FrameThreads.h"
#include "engine/output/FrameOps.h"
#include "engine/output/player/PlayerEngine.h"

namespace tessarin {

extern const char kPlayerCoreText[];

namespace {

// Tag byte: the top bit marks a frame that needs no earlier one, and the low seven bits hold the
// encoding. LZ4 over words is thus written as 0x81, LZ4 over palette indices as 0x82.
constexpr std::uint8_t kStandsAlone = 0x80;
constexpr std::uint8_t kLz4Words = 1;
constexpr std::uint8_t kLz4Indices = 2;
constexpr std::uint8_t kOps = 3;
// LZ4 HC's level: 9 comes within 0.6% of level 12's size at half its time (measured on the
// peer animations and photos at 800x600); short animations, where the time is small anyway,
// take 12.
constexpr int kLz4Level = 9;
constexpr int kLz4ShortLevel = 12;
constexpr std::uint32_t kShortAnimation = 16;

struct NamedMode {
  CompressMode mode;
  std::string_view name;
};
constexpr std::array<NamedMode, 4> kModes{{{CompressMode::None, "none"},
                                           {CompressMode::Auto, "auto"},
                                           {CompressMode::Lz4, "lz4"},
                                           {CompressMode::Delta, "delta"}}};

// Low byte first whatever the host's byte order; bits above the sixteenth are dropped, which
// PutU32 relies on for its upper half.
void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

// work(f) for every frame, `threads` at a time, while keepGoing() holds. What a frame's work
// throws (memory running out) ends the others and is thrown again here, on the caller's thread.
void ForEachFrame(
    std::uint32_t frameCount, unsigned threads, const std::function<void(std::uint32_t)>& work,
    const std::function<bool()>& keepGoing = [] { return true; }) {
  // Bands serve as workers here, not as slices of the frames: each one keeps drawing the next
  // number from this counter, so a slow frame does not hold up the rest. Frames may therefore
  // finish in a different order from their numbers.
  std::atomic<std::uint32_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::exception_ptr error;
  imaging::ForEachBand(static_cast<int>(std::max(1u, threads)), [&](int) {
    for (std::uint32_t f; !failed && keepGoing() && (f = next++) < frameCount;) {
      try {
        work(f);
      } catch (...) {
        // The exception must not leave the worker. Only the first is kept; setting the flag stops
        // the others before their next frame, not in the middle of one.
        const std::lock_guard<std::mutex> lock(mutex);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  });
  if (error) std::rethrow_exception(error);
}

// The palette of every word in the animation, or none when more than 256 occur.
struct Palette {
  std::vector<std::uint16_t> words;   // in order of value
  std::vector<std::uint8_t> indexOf;  // 65536 entries
  unsigned bits = 0;                  // 0: no palette
};

// Marks each word value seen, across threads, and gives up as soon as a 257th distinct one turns
// up. The result is then a palette with bits 0, which callers take as none.
Palette FindPalette(std::uint32_t frameCount, std::size_t words, const FrameWords& frameWords,
                    unsigned threads) {
  std::vector<std::atomic<std::uint8_t>> seen(65536);
  std::atomic<unsigned> distinct{0};
  ForEachFrame(
      frameCount, threads,
      [&](std::uint32_t f) {
        const std::uint16_t* frame = frameWords(f);
        for (std::size_t i = 0; i < words; ++i) {
          // The plain load spares a write for words already marked, which is the common case. The
          // exchange below lets just one thread count a new word even when several meet it at
          // once.
          if (seen[frame[i]].load(std::memory_order_relaxed)) continue;
          if (seen[frame[i]].exchange(1) == 0 && ++distinct > 256) break;
        }
      },
      [&distinct] { return distinct.load() <= 256; });
  Palette palette;
  if (distinct.load() > 256) return palette;
  palette.indexOf.assign(65536, 0);
  // Walking the values in ascending order gives the same indices however the threads were timed.
  for (std::uint32_t w = 0; w < 65536; ++w) {
    if (!seen[w].load()) continue;
    palette.indexOf[w] = static_cast<std::uint8_t>(palette.words.size());
    palette.words.push_back(static_cast<std::uint16_t>(w));
  }
  const std::size_t n = palette.words.size();
  // Rounded up to a width that divides a byte: 3 words take 2 bits, 5 take 4, and 17 take 8.
  palette.bits = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  return palette;
}

// The tag and the LZ4 HC block of `size` bytes; empty when it cannot beat `toBeat` bytes. Plain
// LZ4 decides that at a tenth of HC's time: HC takes 10-30% off plain LZ4's size (measured on
// photos, cartoons and the peer animations), never half.
std::vector<std::uint8_t> Lz4Frame(std::uint8_t tag, const std::vector<std::uint8_t>& source,
                                   int level, std::size_t toBeat) {
  if (source.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE))
    throw std::length_error("frame");
  const int size = static_cast<int>(source.size());
  const int bound = LZ4_compressBound(size);
  // Filling the buffer with the tag sets byte 0; the compressed block overwrites the rest from
  // byte 1 on, and the resize below cuts off the unused tail.
  std::vector<std::uint8_t> out(1 + static_cast<std::size_t>(bound), tag);
  const auto* from = reinterpret_cast<const char*>(source.data());
  auto* to = reinterpret_cast<char*>(out.data() + 1);
  // SIZE_MAX means there is no rival, so the trial is skipped and the doubling cannot overflow.
  // With 1000 bytes to beat, a plain result of 2001 gives up, while 1900 still goes on to HC.
  if (toBeat != SIZE_MAX &&
      static_cast<std::size_t>(LZ4_compress_default(from, to, size, bound)) > 2 * toBeat)
    return {};
  out.resize(1 + static_cast<std::size_t>(LZ4_compress_HC(from, to, size, bound, level)));
  return out;
}

std::vector<std::uint8_t> LittleEndianBytes(const std::uint16_t* words, std::size_t count) {
  std::vector<std::uint8_t> bytes(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(words[i]);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  return bytes;
}

// One frame, as the mode asks: the smallest of the encodings it allows.
std::vector<std::uint8_t> EncodeFrame(const std::uint16_t* words, const std::uint16_t* before,
                                      std::size_t count, int width, const Palette& palette,
                                      CompressMode mode, int level) {
  const OpsAlphabet alphabet{palette.bits ? &palette.indexOf : nullptr, palette.bits};
  constexpr std::uint8_t kLz4Tag = kLz4Words | kStandsAlone;
  if (mode == CompressMode::Lz4)
    return Lz4Frame(kLz4Tag, LittleEndianBytes(words, count), level, SIZE_MAX);
  std::vector<std::uint8_t> best = OpsFrame(words, before, count, width, alphabet, kOps);
  if (mode == CompressMode::Delta) return best;
  // An empty candidate is one Lz4Frame gave up on. The comparison is strict, so on equal sizes the
  // earlier encoding stays, with ops first.
  auto consider = [&best](std::vector<std::uint8_t> candidate) {
    if (!candidate.empty() && candidate.size() < best.size()) best = std::move(candidate);
  };
  consider(Lz4Frame(kLz4Tag, LittleEndianBytes(words, count), level, best.size()));
  if (palette.bits)
    consider(Lz4Frame(kLz4Indices | kStandsAlone,
                      PackIndices(words, count, palette.indexOf, palette.bits), level,
                      best.size()));
  return best;
}

void Tally(EncodedAnimation& result, std::uint8_t tag) {
  if (tag & kStandsAlone) ++result.keyFrames;
  // The stand-alone bit is masked off so that it does not affect which encoding is counted.
  switch (tag & 0x7F) {
    case kLz4Words:
      ++result.lz4Frames;
      break;
    case kLz4Indices:
      ++result.paletteLz4Frames;
      break;
    default:
      ++result.opFrames;
      break;
  }
}

}  // namespace

// The match is exact and case-sensitive; "LZ4" gives no mode.
std::optional<CompressMode> CompressModeOf(std::string_view name) {
  for (const NamedMode& m : kModes)
    if (m.name == name) return m.mode;
  return std::nullopt;
}

const char* CompressModeName(CompressMode mode) {
  // data() can serve as a C string because the names are views of whole string literals, which end
  // in a zero.
  for (const NamedMode& m : kModes)
    if (m.mode == mode) return m.name.data();
  return "none";
}

const std::vector<std::string_view>& CompressModeNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const NamedMode& m : kModes) all.push_back(m.name);
    return all;
  }();
  return names;
}

// Encodings with a count of zero are left out: 3 lz4 and 5 ops frames with 12 colours read "lz4 3,
// delta 5, palette of 12 colours".
std::string EncodedAnimation::Summary() const {
  std::string text;
  auto add = [&text](std::uint32_t count, const char* what) {
    if (count == 0) return;
    if (!text.empty()) text += ", ";
    text += std::string(what) + " " + std::to_string(count);
  };
  add(lz4Frames, "lz4");
  add(paletteLz4Frames, "palette lz4");
  add(opFrames, "delta");
  if (paletteColours)
    text += ", palette of " + std::to_string(paletteColours) +
            (paletteColours == 1 ? " colour" : " colours");
  return text;
}

// `frameWords` is called from several threads at once, and the pointers for f and f - 1 are used
// together, so fetching one frame must not invalidate another. Mode None returns an empty blob; a
// side outside 1 to 65535 throws, because the header stores each in 16 bits.
EncodedAnimation EncodeAnimation(int width, int height, std::uint32_t frameCount,
                                 const FrameWords& frameWords, const CodecOptions& options,
                                 unsigned threads) {
  EncodedAnimation result;
  if (options.mode == CompressMode::None) return result;
  if (width < 1 || height < 1 || width > 65535 || height > 65535)
    throw std::length_error("frame size");
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Palette palette;
  if (options.mode != CompressMode::Lz4)
    palette = FindPalette(frameCount, count, frameWords, threads);

  const int level = frameCount <= kShortAnimation ? kLz4ShortLevel : kLz4Level;
  // Each worker fills only the slot of its own frame, so the vector needs no lock. The blob is
  // joined afterwards because an offset depends on the sizes of all frames before it.
  std::vector<std::vector<std::uint8_t>> frames(frameCount);
  ForEachFrame(frameCount, threads, [&](std::uint32_t f) {
    // With keyEvery 10, frames 0, 10 and 20 are encoded without a reference; with 0 only frame 0
    // is forced to be.
    const bool standsAlone = f == 0 || (options.keyEvery != 0 && f % options.keyEvery == 0);
    frames[f] = EncodeFrame(frameWords(f), standsAlone ? nullptr : frameWords(f - 1), count, width,
                            palette, options.mode, level);
  });

  std::vector<std::uint8_t>& blob = result.blob;
  // These fields make a fixed 16-byte header. The palette count fits its 16 bits even at 256
  // entries, and is 0 when there is no palette.
  blob = {'T', 'S', 'N', 'A', 1, static_cast<std::uint8_t>(palette.bits)};
  PutU16(blob, static_cast<std::uint32_t>(palette.words.size()));
  PutU16(blob, static_cast<std::uint32_t>(width));
  PutU16(blob, static_cast<std::uint32_t>(height));
  PutU32(blob, frameCount);
  for (std::uint16_t w : palette.words) PutU16(blob, w);
  // Offsets count from the start of the blob. The table has one entry more than there are frames,
  // so a frame's length is the next entry minus its own. Two frames of 100 and 50 bytes without a
  // palette give 16 + 12 = 28, then 128 and 178. The sum is kept in 64 bits so that a blob too
  // large for the 32-bit entries is noticed before narrowing.
  std::uint64_t offset = blob.size() + 4 * (std::uint64_t{frameCount} + 1);
  for (std::uint32_t f = 0; f <= frameCount; ++f) {
    if (offset > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("blob");
    PutU32(blob, static_cast<std::uint32_t>(offset));
    if (f < frameCount) offset += frames[f].size();
  }
  // After the loop the offset is the size of the whole blob, so appending the frames does not
  // reallocate.
  blob.reserve(static_cast<std::size_t>(offset));
  for (std::vector<std::uint8_t>& frame : frames) {
    Tally(result, frame[0]);
    blob.insert(blob.end(), frame.begin(), frame.end());
    // The swap frees the frame's memory at once, which clear() would not do, so the encoded frames
    // are not all held twice.
    std::vector<std::uint8_t>().swap(frame);
  }
  result.paletteColours = palette.bits ? static_cast<unsigned>(palette.words.size()) : 0;
  result.frameBytes = blob.size();
  return result;
}

// For a frame that does not stand alone, `pixels` must still hold the frame before it. The engine
// takes 32-bit sizes: a larger blob is refused with -1, while a larger capacity is clamped, since
// plain narrowing could turn it into a small one.
int DecodeFrame(const std::vector<std::uint8_t>& blob, std::uint32_t frame, std::uint16_t* pixels,
                std::size_t capacityWords) {
  if (blob.size() > std::numeric_limits<std::uint32_t>::max()) return -1;
  const auto capacity = static_cast<std::uint32_t>(
      std::min<std::size_t>(capacityWords, std::numeric_limits<std::uint32_t>::max()));
  return tessarin_engine_play(blob.data(), static_cast<std::uint32_t>(blob.size()), frame, pixels,
                              capacity);
}

bool FrameStandsAlone(const std::vector<std::uint8_t>& blob, std::uint32_t frame) {
  if (blob.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  // The engine can also answer with a negative error, so comparing with 1 makes a bad blob or
  // frame number read as false.
  return tessarin_engine_is_key(blob.data(), static_cast<std::uint32_t>(blob.size()), frame) == 1;
}

// `name` goes unchanged into C identifiers, so it must be a valid start of one. Only the letters a
// to z are raised for the guard: "logo" gives LOGO_PLAYER_H. The shared player core comes before
// that guard, outside it.
std::string PlayerHeaderText(std::string_view name) {
  std::string guard;
  for (char c : name) guard += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  const std::string n(name);
  std::string text = kPlayerCoreText;
  text += "\n#ifndef " + guard + "_PLAYER_H\n#define " + guard + "_PLAYER_H\n\n";
  text += "/* The data logo.c defines for " + n + ". */\n";
  text += "extern const uint8_t " + n + "_data[];\nextern const uint32_t " + n + "_data_size;\n\n";
  text +=
      "/* Decodes frame `frame` into pixels[0 .. LOGO_W * LOGO_H): call it for frames 0, 1, 2, "
      "...\n"
      " * in order on one buffer. 0, or a negative TESSARIN_E_* (a frame past the end:\n"
      " * TESSARIN_E_FRAME). Frames that stand alone (" +
      n + "_is_key) may be decoded at any time. */\n";
  text += "static inline int " + n + "_decode(unsigned frame, uint16_t *pixels) {\n";
  text += "  return tessarin_play(" + n + "_data, " + n +
          "_data_size, frame, pixels, 0xFFFFFFFFu);\n}\n\n";
  text += "/* 1 when the frame stands alone, 0 when it needs the one before, or negative. */\n";
  text += "static inline int " + n + "_is_key(unsigned frame) {\n";
  text += "  return tessarin_is_key(" + n + "_data, " + n + "_data_size, frame);\n}\n\n";
  text += "#endif\n";
  return text;
}

namespace {

// Used both for writing and for BlobArrayTextSize, which keeps the predicted length equal to the
// text. Empty qualifier and alignment add no stray spaces.
std::string BlobArrayHead(std::size_t size, std::string_view name, std::string_view qualifier,
                          std::string_view alignment) {
  std::string text;
  if (!qualifier.empty()) text += std::string(qualifier) + " ";
  text += "const uint8_t " + std::string(name) + "_data[" + std::to_string(size) + "]";
  if (!alignment.empty()) text += " " + std::string(alignment);
  return text + " = {\n";
}

std::string BlobArrayTail(std::size_t size, std::string_view name) {
  return "};\nconst uint32_t " + std::string(name) + "_data_size = " + std::to_string(size) + ";\n";
}

}  // namespace

// Hands the text to `sink` in pieces of about 64 KiB, so a large blob is not held in memory a
// second time as much longer text. A piece is valid only during the call, as the buffer is reused;
// even an empty blob leads to one call.
void WriteBlobArray(const std::vector<std::uint8_t>& blob, std::string_view name,
                    std::string_view qualifier, std::string_view alignment,
                    const std::function<void(const char* text, std::size_t size)>& sink) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::string text = BlobArrayHead(blob.size(), name, qualifier, alignment);
  // The size is checked after each byte, which adds at most six characters, so the spare 128 keep
  // the loop from growing the buffer.
  text.reserve(kChunk + 128);
  for (std::size_t i = 0; i < blob.size(); ++i) {
    const char byte[] = {'0', 'x', kHex[blob[i] >> 4], kHex[blob[i] & 15], ','};
    text.append(byte, sizeof byte);
    // Ends a line after 16 bytes and after the last one, without doubling the break when the two
    // coincide.
    if (i % 16 == 15 || i + 1 == blob.size()) text += '\n';
    if (text.size() >= kChunk) {
      sink(text.data(), text.size());
      text.clear();
    }
  }
  text += BlobArrayTail(blob.size(), name);
  sink(text.data(), text.size());
}

// Must follow WriteBlobArray's layout: five characters a byte and one line break for each started
// group of 16. For 20 bytes that is 100 characters and (20 + 15) / 16 = 2 breaks, plus head and
// tail.
std::uint64_t BlobArrayTextSize(std::uint64_t blobSize, std::string_view name,
                                std::string_view qualifier, std::string_view alignment) {
  const auto size = static_cast<std::size_t>(blobSize);
  return BlobArrayHead(size, name, qualifier, alignment).size() + 5 * blobSize +
         (blobSize + 15) / 16 + BlobArrayTail(size, name).size();
}

std::string BlobArrayText(const std::vector<std::uint8_t>& blob, std::string_view name,
                          std::string_view qualifier, std::string_view alignment) {
  std::string text;
  WriteBlobArray(blob, name, qualifier, alignment,
                 [&text](const char* part, std::size_t size) { text.append(part, size); });
  return text;
}

}  // namespace tessarin
