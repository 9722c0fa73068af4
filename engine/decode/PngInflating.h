#pragma once
// A still PNG as libspng reads it, its image data inflated ahead on a thread of its own (by
// ISA-L, about twice zlib's speed), while libspng unfilters what is there already, from the
// file remade with that data in stored deflate blocks, which zlib only copies: inflating and
// unfiltering overlap, and the pixels are still libspng's own.

#include <spng.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace tessarin::imaging {

class ParkedFile;

class InflatingStill {
 public:
  // Null when the file is not a whole still this can remake: every chunk whole up to IEND, a
  // sound header, the image data in one run of IDAT chunks; the caller then reads the file as
  // it stands, as it also must when the decode from here fails or the data proves unsound.
  // Nothing is held before the header is read and the sizes it declares are known to fit;
  // the caller is to have checked them against its own limits first.
  static std::unique_ptr<InflatingStill> Open(ParkedFile& file);
  ~InflatingStill();
  InflatingStill(const InflatingStill&) = delete;
  InflatingStill& operator=(const InflatingStill&) = delete;

  // libspng's read function for the remade file (user: this). Its reader is to take the remade
  // chunk's checksums as they are (SPNG_CRC_USE for critical chunks, SPNG_CTX_IGNORE_ADLER32):
  // they are not computed, the file's own being checked here instead. Ancillary chunks come as
  // the file has them, for libspng to check.
  static int Read(spng_ctx* ctx, void* user, void* into, std::size_t length);
  // The checksums of the file's critical chunks and of its image data held, and the data
  // inflated to exactly the image's size; waits for the inflating to end.
  bool Sound();
  // The still decoded from the remade file is the one kept.
  void Kept();

 private:
  InflatingStill() = default;
  bool ReadWhole(ParkedFile& file, std::uint64_t dataBytes);
  bool FindImageData();
  bool Start();
  void Inflate();
  bool InflateImageData();
  void Publish(std::size_t inflated);
  // Waits until `bytes` of image data are inflated; false when they never will be.
  bool Await(std::size_t bytes);

  std::unique_ptr<std::uint8_t[]> m_file;
  std::size_t m_fileSize = 0;
  std::size_t m_dataFrom = 0;             // the first IDAT chunk
  std::size_t m_dataTo = 0;               // past the last
  std::size_t m_end = 0;                  // past IEND
  std::unique_ptr<std::uint8_t[]> m_raw;  // the inflated image data
  std::size_t m_rawSize = 0;
  std::uint8_t m_head[10] = {};  // the remade IDAT chunk's length and type, the zlib header
  std::uint8_t m_tail[8] = {};   // where its Adler-32 and CRC go: zeros, not looked at
  std::size_t m_at = 0;          // where libspng reads next

  std::mutex m_mutex;
  std::condition_variable m_moved;
  std::size_t m_inflated = 0;  // guarded by m_mutex
  bool m_ended = false;        // guarded by m_mutex
  bool m_sound = false;        // guarded by m_mutex
  std::atomic<bool> m_stop{false};
  std::thread m_inflater;
};

// Since the process started: the stills an inflater was started for, and those kept as decoded
// from what it inflated. Lets tests and benchmarks see which way a still was decoded.
std::uint64_t InflatersStarted();
std::uint64_t StillsDecodedAhead();

}  // namespace tessarin::imaging
