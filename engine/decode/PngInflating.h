#pragma once
// A still PNG as libspng reads it, its image data inflated ahead on a thread of its own. ISA-L
// inflates (about twice zlib's speed) and checks every checksum of the file, while libspng
// unfilters what is there already, from the file remade with that data in stored deflate
// blocks, which zlib only copies: inflating and unfiltering overlap, and the pixels are still
// libspng's own.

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
  static std::unique_ptr<InflatingStill> Open(ParkedFile& file);
  ~InflatingStill();
  InflatingStill(const InflatingStill&) = delete;
  InflatingStill& operator=(const InflatingStill&) = delete;

  // libspng's read function for the remade file (user: this).
  static int Read(spng_ctx* ctx, void* user, void* into, std::size_t length);
  // Every checksum of the file held and its data inflated to exactly the image's size; waits
  // for the inflating to end.
  bool Sound();

 private:
  InflatingStill() = default;
  void Inflate();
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
  std::uint8_t m_tail[8] = {};   // its Adler-32 and CRC, once inflated
  std::size_t m_at = 0;          // where libspng reads next

  std::mutex m_mutex;
  std::condition_variable m_moved;
  std::size_t m_inflated = 0;  // guarded by m_mutex
  bool m_ended = false;        // guarded by m_mutex
  bool m_sound = false;        // guarded by m_mutex
  std::atomic<bool> m_stop{false};
  std::thread m_inflater;
};

}  // namespace tessarin::imaging
