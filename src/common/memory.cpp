/*
 * Gets the aligned blocks that the owning arrays are built on, and reports failure by exception. A
 * request passes a size check, then a non-throwing allocation, then a hint for large pages; a
 * failure at either of the first two steps ends in the labelled text or in std::bad_alloc.
 */
#include "common/memory.h"

#include <cstdio>
#include <limits>
#include <new>

#include "platform/large_pages.h"

namespace qxhevc {

void throw_out_of_memory(const char* label) {
  // The text must outlive the stack that is unwound, and there is no memory to be had for it.
  thread_local char text[300];
  std::snprintf(text, sizeof text, "Could not allocate memory: %s", label);
  throw static_cast<char*>(text);  // NOLINT(misc-throw-by-value-catch-by-reference): hosts catch this type
}

void throw_out_of_memory(MemoryLabel label) {
  switch (label) {
    case MemoryLabel::GetMem:
      throw_out_of_memory("get_mem");
    case MemoryLabel::GetMem1Dnew:
      throw_out_of_memory("get_mem1Dnew");
    case MemoryLabel::StorablePicture:
      throw_out_of_memory("alloc_storable_picture : StorablePicture");
    case MemoryLabel::LowResolutionY:
      throw_out_of_memory("alloc_storable_picture : p_low_y_buf");
  }
  // Reached only by a value outside the enumerators, as each case throws.
  throw std::bad_alloc();
}

void* allocate_aligned(std::int64_t rows, std::int64_t columns, std::size_t element_size,
                       std::optional<MemoryLabel> label) {
  const auto fail = [label] {
    if (label) throw_out_of_memory(*label);
    throw std::bad_alloc();
  };
  const auto most_elements =
      static_cast<std::int64_t>(std::numeric_limits<std::ptrdiff_t>::max() / element_size);
  // Dividing keeps rows * columns from overflowing: with 2-byte elements and a 64-bit ptrdiff_t, 4
  // rows allow 2^60 - 1 columns. Zero rows skip the division and pass.
  if (rows < 0 || columns < 0 || (rows > 0 && columns > most_elements / rows)) fail();

  const std::size_t bytes = static_cast<std::size_t>(rows * columns) * element_size;
  void* block = ::operator new (bytes, std::align_val_t{kAlignment}, std::nothrow);
  if (block == nullptr) fail();
  prefer_large_pages(block, bytes);
  return block;
}

// The alignment must match the one given to operator new; null is ignored.
void free_aligned(void* block) noexcept { ::operator delete (block, std::align_val_t{kAlignment}); }

}  // namespace qxhevc
