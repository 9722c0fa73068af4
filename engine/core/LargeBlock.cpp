#include "engine/core/LargeBlock.h"

#include <sys/mman.h>

#include <limits>

#include <new>
#include <utility>

namespace tessarin {

namespace {

// Below this the C library's heap serves (and reuses) blocks well enough.
constexpr std::size_t kMappedFrom = std::size_t{2} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// A thread keeps a frame's buffer for its next frame, not a photo's: each thread's spare is
// memory held beyond what it works on.
constexpr std::size_t kMostKept = std::size_t{64} << 20;

// The last block this thread let go, kept for its next request that it fits well.
struct Spare {
  std::uint8_t* data = nullptr;
  std::size_t mapped = 0;
  ~Spare() {
    if (data != nullptr) ::munmap(data, mapped);
  }
};
thread_local Spare t_spare;

std::size_t Rounded(std::size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

LargeBlock::LargeBlock(std::size_t size) {
  if (size < kMappedFrom) {
    m_data = new (std::nothrow) std::uint8_t[size > 0 ? size : 1];
    return;
  }
  const std::size_t mapped = Rounded(size);
  // A spare much larger than asked for would keep memory nobody uses.
  if (t_spare.data != nullptr && t_spare.mapped >= mapped && t_spare.mapped / 2 <= mapped) {
    m_data = t_spare.data;
    m_mapped = t_spare.mapped;
    t_spare.data = nullptr;
    t_spare.mapped = 0;
    return;
  }
  void* data = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return;
  // Advice only: where transparent huge pages are off, the block is one of small pages.
  ::madvise(data, mapped, MADV_HUGEPAGE);
  m_data = static_cast<std::uint8_t*>(data);
  m_mapped = mapped;
}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
  if (this != &other) {
    Release();
    m_data = other.m_data;
    m_mapped = other.m_mapped;
    other.m_data = nullptr;
    other.m_mapped = 0;
  }
  return *this;
}

std::uint8_t* LargeBlock::Take(std::size_t& mapped) {
  std::uint8_t* data = m_data;
  mapped = m_mapped;
  m_data = nullptr;
  m_mapped = 0;
  return data;
}

void LargeBlock::Free(std::uint8_t* data, std::size_t mapped) {
  if (data == nullptr) return;
  if (mapped == 0) {
    delete[] data;
    return;
  }
  // The larger of the two is kept: frames of one run are mostly of one size.
  if (mapped <= kMostKept && (t_spare.data == nullptr || t_spare.mapped < mapped)) {
    std::swap(t_spare.data, data);
    std::swap(t_spare.mapped, mapped);
  }
  if (data != nullptr) ::munmap(data, mapped);
}

void LargeBlock::Release() {
  std::size_t mapped = 0;
  std::uint8_t* data = Take(mapped);
  Free(data, mapped);
}

namespace {

struct HeldBlock {
  std::uint8_t* data;
  std::size_t mapped;
};

void FreeHeldBlock(void* info) {
  auto* held = static_cast<HeldBlock*>(info);
  LargeBlock::Free(held->data, held->mapped);
  delete held;
}

}  // namespace

QImage LargeImage(int width, int height, QImage::Format format) {
  if (width <= 0 || height <= 0 || format == QImage::Format_Invalid) return {};
  const qint64 depth = QImage::toPixelFormat(format).bitsPerPixel();
  const qint64 bytesPerLine = (qint64{width} * depth + 31) / 32 * 4;
  if (bytesPerLine > std::numeric_limits<int>::max() ||
      bytesPerLine > std::numeric_limits<qsizetype>::max() / height)
    return {};
  const auto bytes = static_cast<std::size_t>(bytesPerLine * height);
  // Small images gain nothing from a block of their own.
  if (bytes < kMappedFrom) return QImage(width, height, format);
  LargeBlock block(bytes);
  if (!block) return {};
  auto* held = new (std::nothrow) HeldBlock{nullptr, 0};
  if (held == nullptr) return {};
  held->data = block.Take(held->mapped);
  return QImage(held->data, width, height, bytesPerLine, format, &FreeHeldBlock, held);
}

}  // namespace tessarin
