// Aligned working arrays, and the exception that reports a failure to get one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

namespace qxhevc {

// A cache line; the vector kernels need 16.
inline constexpr std::size_t kAlignment = 64;

// The allocators whose failure a host learns by name.
enum class MemoryLabel {
  GetMem,           // two- and three-dimensional arrays
  GetMem1Dnew,      // one-dimensional arrays
  StorablePicture,  // a picture's record
  LowResolutionY,   // the half-resolution luma of the lookahead
};

// Throws a `char*` that reads "Could not allocate memory: <label>". The text stays valid until the same
// thread throws the next one.
[[noreturn]] void throw_out_of_memory(const char* label);
[[noreturn]] void throw_out_of_memory(MemoryLabel label);

// Room for rows x columns elements. A negative or impossible size counts as out of memory, which throws the
// labelled text, or std::bad_alloc without a label.
void* allocate_aligned(std::int64_t rows, std::int64_t columns, std::size_t element_size,
                       std::optional<MemoryLabel> label);
void free_aligned(void* block) noexcept;

struct AlignedDeleter {
  void operator()(void* block) const noexcept { free_aligned(block); }
};

// The elements start uninitialised, so memory that is never used is never touched.
template <class T>
using AlignedArray = std::unique_ptr<T[], AlignedDeleter>;

// `rows` rows of `columns` elements in one block, row after row.
template <class T>
AlignedArray<T> allocate_array(std::int64_t rows, std::int64_t columns, std::optional<MemoryLabel> label) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  return AlignedArray<T>(static_cast<T*>(allocate_aligned(rows, columns, sizeof(T), label)));
}

template <class T>
AlignedArray<T> get_mem2d(std::int64_t rows, std::int64_t columns, MemoryLabel label = MemoryLabel::GetMem) {
  return allocate_array<T>(rows, columns, label);
}

template <class T>
AlignedArray<T> get_mem1Dnew(std::int64_t count) {
  return allocate_array<T>(1, count, MemoryLabel::GetMem1Dnew);
}

// For the arrays that no allocator of a name serves, such as the maps of motion and of CTUs.
template <class T>
AlignedArray<T> new_aligned_array(std::int64_t rows, std::int64_t columns) {
  return allocate_array<T>(rows, columns, std::nullopt);
}

// `count` records with constructors of their own, in one block of a labelled allocator. They are built in
// place, in order, and destroyed in reverse; when a constructor throws, those already built are destroyed and
// the block is freed.
template <class T>
class AlignedObjects {
 public:
  AlignedObjects(std::int64_t count, MemoryLabel label)
      : block_(static_cast<T*>(allocate_aligned(1, count, sizeof(T), label))) {
    static_assert(alignof(T) <= kAlignment);
    try {
      for (; built_ < count; ++built_) std::construct_at(block_.get() + built_);
    } catch (...) {
      destroy();
      throw;
    }
  }
  AlignedObjects(const AlignedObjects&) = delete;
  AlignedObjects& operator=(const AlignedObjects&) = delete;
  ~AlignedObjects() { destroy(); }

  T* begin() { return block_.get(); }
  T* end() { return block_.get() + built_; }
  const T* begin() const { return block_.get(); }
  const T* end() const { return block_.get() + built_; }
  [[nodiscard]] std::size_t size() const { return static_cast<std::size_t>(built_); }
  T& operator[](std::size_t index) { return block_[index]; }
  const T& operator[](std::size_t index) const { return block_[index]; }

 private:
  void destroy() noexcept {
    while (built_ > 0) std::destroy_at(block_.get() + --built_);
  }

  AlignedArray<T> block_;
  std::int64_t built_ = 0;
};

}  // namespace qxhevc
