#include "engine/decode/PngInflating.h"

#include <isa-l.h>

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/FrameThreads.h"
#include "engine/decode/FrameSource.h"

namespace tessarin::imaging {
namespace {

constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;
constexpr std::uint64_t kMaxDataBytes = std::uint64_t{512} << 20;
// What the chunks beside the image data may hold: more makes the file one to read as it stands.
constexpr std::uint64_t kOtherChunkBytes = std::uint64_t{16} << 20;
constexpr std::size_t kBlock = 65535;  // the most a stored deflate block holds
constexpr std::size_t kBlockHeader = 5;
constexpr std::size_t kPiece = std::size_t{256} << 10;  // inflated, then handed on
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;
constexpr std::size_t kStart = 8 + 12 + 13;  // the signature and the header chunk

std::atomic<std::uint64_t> g_started{0};
std::atomic<std::uint64_t> g_decodedAhead{0};

bool TypeIs(const std::uint8_t* p, const char (&name)[5]) { return std::memcmp(p, name, 4) == 0; }

// The bytes a pass of w x h pixels of `bits` each takes filtered; past kMaxDataBytes, just
// more than it. w and h are below 2^31, bits at most 64: w * bits cannot overflow.
std::uint64_t PassBytes(std::uint64_t w, std::uint64_t h, std::uint64_t bits) {
  if (w == 0 || h == 0) return 0;
  const std::uint64_t row = 1 + (w * bits + 7) / 8;
  return row > kMaxDataBytes / h ? kMaxDataBytes + 1 : h * row;
}

// The bytes of image data a still's inflated stream holds: a filter byte and the packed samples
// of every row, of every pass when it is interlaced. 0 for a header that is not sound, or one
// declaring more than kMaxDataBytes.
std::uint64_t FilteredBytes(const std::uint8_t* ihdr) {
  const std::uint32_t width = qFromBigEndian<std::uint32_t>(ihdr),
                      height = qFromBigEndian<std::uint32_t>(ihdr + 4);
  const int depth = ihdr[8], colourType = ihdr[9], interlace = ihdr[12];
  const int channels = colourType == 0 || colourType == 3 ? 1
                       : colourType == 2                  ? 3
                       : colourType == 4                  ? 2
                       : colourType == 6                  ? 4
                                                          : 0;
  const bool small = depth == 1 || depth == 2 || depth == 4;
  const bool depthFits = colourType == 3   ? small || depth == 8
                         : colourType == 0 ? small || depth == 8 || depth == 16
                                           : depth == 8 || depth == 16;
  if (channels == 0 || !depthFits || width == 0 || height == 0 || width > kMaxChunkLength ||
      height > kMaxChunkLength || ihdr[10] != 0 || ihdr[11] != 0 || interlace > 1)
    return 0;
  const std::uint64_t bits = std::uint64_t(channels) * std::uint64_t(depth);
  std::uint64_t total = 0;
  if (interlace == 0) {
    total = PassBytes(width, height, bits);
  } else {
    // Adam7: each pass's first column and row, and its steps.
    constexpr std::uint32_t kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& [x0, y0, dx, dy] : kPass) {
      const std::uint64_t w = width > x0 ? (std::uint64_t{width} - x0 + dx - 1) / dx : 0;
      const std::uint64_t h = height > y0 ? (std::uint64_t{height} - y0 + dy - 1) / dy : 0;
      total += PassBytes(w, h, bits);  // seven of at most kMaxDataBytes + 1: no overflow
    }
  }
  return total > kMaxDataBytes ? 0 : total;
}

// The CRC of the chunk at `chunk` (held whole) is the one it carries.
bool CrcHolds(const std::uint8_t* chunk) {
  const std::uint32_t length = qFromBigEndian<std::uint32_t>(chunk);
  return std::uint32_t(crc32_gzip_refl(0, chunk + 4, std::uint64_t{length} + 4)) ==
         qFromBigEndian<std::uint32_t>(chunk + 8 + length);
}

// The CRCs of the critical chunks from `at` to `to` hold: what libspng, reading the file as it
// stands, would refuse it on. Ancillary chunks with a wrong CRC it only drops, in the remade
// file as in this one.
bool CriticalCrcsHold(const std::uint8_t* bytes, std::size_t at, std::size_t to) {
  for (; at < to; at += 12 + std::size_t(qFromBigEndian<std::uint32_t>(bytes + at))) {
    const bool critical = (bytes[at + 4] & 0x20) == 0;
    if (critical && !CrcHolds(bytes + at)) return false;
  }
  return true;
}

// The header of the stored block of `size` bytes at `from` of `total`: final or not, its
// length and the length's complement.
void StoredBlockHeader(std::size_t from, std::size_t size, std::size_t total,
                       std::uint8_t (&header)[kBlockHeader]) {
  header[0] = std::uint8_t(from + size == total);
  header[1] = std::uint8_t(size);
  header[2] = std::uint8_t(size >> 8);
  header[3] = std::uint8_t(~size);
  header[4] = std::uint8_t(~size >> 8);
}

}  // namespace

std::uint64_t InflatersStarted() { return g_started.load(); }
std::uint64_t StillsDecodedAhead() { return g_decodedAhead.load(); }

std::unique_ptr<InflatingStill> InflatingStill::Open(ParkedFile& file) {
  // The signature and the header first: what the rest may cost is known from them.
  std::uint8_t start[kStart];
  file.Seek(0);
  if (file.Read(start, kStart) != kStart || std::memcmp(start, kPngSignature, 8) != 0 ||
      qFromBigEndian<std::uint32_t>(start + 8) != 13 || !TypeIs(start + 12, "IHDR"))
    return nullptr;
  const std::uint64_t dataBytes = FilteredBytes(start + 16);
  if (dataBytes == 0) return nullptr;
  std::unique_ptr<InflatingStill> still(new InflatingStill);
  still->m_rawSize = std::size_t(dataBytes);
  if (!still->ReadWhole(file, dataBytes) || !still->FindImageData() || !still->Start())
    return nullptr;
  return still;
}

bool InflatingStill::ReadWhole(ParkedFile& file, std::uint64_t dataBytes) {
  // Deflate holds data in little more than its own size, so a file much larger than its image
  // data is mostly other chunks.
  const std::uint64_t size = std::uint64_t(file.Size());
  if (size < kStart || size > kMaxFileBytes || size > dataBytes + dataBytes / 8 + kOtherChunkBytes)
    return false;
  m_fileSize = std::size_t(size);
  m_file.reset(new (std::nothrow) std::uint8_t[m_fileSize]);
  if (!m_file) return false;
  file.Seek(0);
  return file.Read(m_file.get(), m_fileSize) == m_fileSize;
}

bool InflatingStill::FindImageData() {
  // The chunks' lengths and types only; their checksums are checked while inflating.
  const std::uint8_t* const bytes = m_file.get();
  for (std::size_t at = kStart; m_end == 0;) {
    if (m_fileSize - at < 12) return false;
    const std::uint32_t length = qFromBigEndian<std::uint32_t>(bytes + at);
    const std::uint8_t* type = bytes + at + 4;
    if (length > kMaxChunkLength || m_fileSize - at - 12 < length) return false;
    if (TypeIs(type, "IDAT")) {
      if (m_dataFrom == 0)
        m_dataFrom = at;
      else if (m_dataTo != at)
        return false;  // image data in more than one run
      m_dataTo = at + 12 + length;
    } else if (TypeIs(type, "acTL") || TypeIs(type, "fcTL") || TypeIs(type, "fdAT")) {
      return false;  // an animation's, decoded frame by frame
    } else if (TypeIs(type, "IEND")) {
      m_end = at + 12 + length;
    }
    at += 12 + std::size_t(length);
  }
  return m_dataFrom != 0;
}

bool InflatingStill::Start() {
  const std::size_t blocks = (m_rawSize + kBlock - 1) / kBlock;
  const std::uint64_t streamBytes = 2 + m_rawSize + kBlockHeader * blocks + 4;
  if (streamBytes > kMaxChunkLength) return false;
  m_raw.reset(new (std::nothrow) std::uint8_t[m_rawSize]);
  if (!m_raw) return false;
  qToBigEndian(std::uint32_t(streamBytes), m_head);
  std::memcpy(m_head + 4, "IDAT", 4);
  m_head[8] = 0x78;  // deflate, 32K window, no dictionary
  m_head[9] = 0x01;
  if (!StartThread(m_inflater, [this] { Inflate(); })) return false;
  ++g_started;
  return true;
}

InflatingStill::~InflatingStill() {
  m_stop = true;
  if (m_inflater.joinable()) m_inflater.join();
}

void InflatingStill::Kept() { ++g_decodedAhead; }

void InflatingStill::Inflate() {
  // What libspng would refuse the file as it stands on: a critical chunk's CRC, the image
  // data's Adler-32 (checked as it is inflated). The remade chunk's own it is told to take.
  const std::uint8_t* const bytes = m_file.get();
  const bool sound = CriticalCrcsHold(bytes, 8, m_dataFrom) && InflateImageData() &&
                     CriticalCrcsHold(bytes, m_dataTo, m_end);
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_sound = sound;
  }
  m_moved.notify_one();
}

void InflatingStill::Publish(std::size_t inflated) {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_inflated = inflated;
  }
  m_moved.notify_one();
}

bool InflatingStill::InflateImageData() {
  const std::uint8_t* const bytes = m_file.get();
  inflate_state state;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_ZLIB;  // its header read and its Adler-32 checked
  std::uint8_t spill = 0;      // where data beyond the image's size would go
  bool sound = true;
  for (std::size_t at = m_dataFrom; sound && at < m_dataTo;) {
    const std::uint32_t length = qFromBigEndian<std::uint32_t>(bytes + at);
    sound = CrcHolds(bytes + at);
    state.next_in = const_cast<std::uint8_t*>(bytes + at + 8);
    state.avail_in = length;
    at += 12 + std::size_t(length);
    while (sound && state.avail_in > 0) {
      if (m_stop || state.block_state == ISAL_BLOCK_FINISH) {
        sound = false;  // abandoned, or bytes after the end of the stream
        break;
      }
      const std::size_t done = state.total_out;
      const std::size_t room = std::min(kPiece, m_rawSize - done);
      state.next_out = room > 0 ? m_raw.get() + done : &spill;
      state.avail_out = room > 0 ? std::uint32_t(room) : 1;
      const int result = isal_inflate(&state);
      sound = result == ISAL_DECOMP_OK && state.total_out <= m_rawSize;
      if (sound && state.total_out > done) Publish(state.total_out);
    }
  }
  return sound && state.block_state == ISAL_BLOCK_FINISH && state.total_out == m_rawSize;
}

bool InflatingStill::Await(std::size_t bytes) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_moved.wait(lock, [&] { return m_inflated >= bytes || m_ended; });
  return m_inflated >= bytes && (!m_ended || m_sound);
}

bool InflatingStill::Sound() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_moved.wait(lock, [&] { return m_ended; });
  return m_sound;
}

int InflatingStill::Read(spng_ctx*, void* user, void* into, std::size_t length) {
  auto* self = static_cast<InflatingStill*>(user);
  auto* out = static_cast<std::uint8_t*>(into);
  // The remade file: what comes before the image data as it is, the one IDAT chunk (its
  // header, the stored blocks, its checksums), what comes after up to IEND as it is.
  const std::size_t headAt = self->m_dataFrom;
  const std::size_t blocksAt = headAt + sizeof self->m_head;
  const std::size_t blocks = (self->m_rawSize + kBlock - 1) / kBlock;
  const std::size_t tailAt = blocksAt + self->m_rawSize + kBlockHeader * blocks;
  const std::size_t restAt = tailAt + sizeof self->m_tail;
  const std::size_t total = restAt + (self->m_end - self->m_dataTo);
  while (length > 0) {
    const std::size_t at = self->m_at;
    std::size_t n = 0;
    if (at >= total) {
      return SPNG_IO_EOF;
    } else if (at < headAt) {
      n = std::min(length, headAt - at);
      std::memcpy(out, self->m_file.get() + at, n);
    } else if (at < blocksAt) {
      n = std::min(length, blocksAt - at);
      std::memcpy(out, self->m_head + (at - headAt), n);
    } else if (at < tailAt) {
      const std::size_t block = (at - blocksAt) / (kBlock + kBlockHeader);
      const std::size_t within = (at - blocksAt) % (kBlock + kBlockHeader);
      const std::size_t from = block * kBlock;
      const std::size_t size = std::min(kBlock, self->m_rawSize - from);
      if (within < kBlockHeader) {
        std::uint8_t header[kBlockHeader];
        StoredBlockHeader(from, size, self->m_rawSize, header);
        n = std::min(length, kBlockHeader - within);
        std::memcpy(out, header + within, n);
      } else {
        const std::size_t rawAt = from + within - kBlockHeader;
        n = std::min(length, from + size - rawAt);
        if (!self->Await(rawAt + n)) return SPNG_IO_ERROR;
        std::memcpy(out, self->m_raw.get() + rawAt, n);
      }
    } else if (at < restAt) {
      if (!self->Sound()) return SPNG_IO_ERROR;
      n = std::min(length, restAt - at);
      std::memcpy(out, self->m_tail + (at - tailAt), n);
    } else {
      n = std::min(length, total - at);
      std::memcpy(out, self->m_file.get() + self->m_dataTo + (at - restAt), n);
    }
    out += n;
    length -= n;
    self->m_at += n;
  }
  return 0;
}

}  // namespace tessarin::imaging
