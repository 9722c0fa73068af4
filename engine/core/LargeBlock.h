#pragma once
// Memory for frame-sized and picture-sized buffers: mapped on its own and backed by huge pages
// where the system offers them (one fault per 2 MiB instead of one per 4 KiB), and the last
// frame-sized block (up to 64 MiB) a thread lets go kept for the next one it asks for, so that
// frame after frame reuses pages already there instead of mapping, faulting in and unmapping
// fresh ones.

#include <QImage>

#include <cstddef>
#include <cstdint>

namespace tessarin {

class LargeBlock {
 public:
  LargeBlock() = default;
  // `size` bytes, not cleared (a reused block holds what it held); null when memory runs out.
  explicit LargeBlock(std::size_t size);
  ~LargeBlock() { Release(); }
  LargeBlock(LargeBlock&& other) noexcept : m_data(other.m_data), m_mapped(other.m_mapped) {
    other.m_data = nullptr;
    other.m_mapped = 0;
  }
  LargeBlock& operator=(LargeBlock&& other) noexcept;
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;

  std::uint8_t* get() const { return m_data; }
  explicit operator bool() const { return m_data != nullptr; }
  // Hands the block over: freed later with Free(data, mapped).
  std::uint8_t* Take(std::size_t& mapped);
  static void Free(std::uint8_t* data, std::size_t mapped);

 private:
  void Release();

  std::uint8_t* m_data = nullptr;
  std::size_t m_mapped = 0;  // bytes mapped; 0 for a block of the C library's heap
};

// A new image whose pixels (not cleared) are such a block where it is large; null when memory
// runs out. Its pixels go back to the thread that drops the image last.
QImage LargeImage(int width, int height, QImage::Format format);

}  // namespace tessarin
