/*
 * Sends the replaced forms of operator new and delete through one path that obtains a block and
 * one that frees it. A request first asks the current gate, unless its thread is inside an
 * OwnAllocations scope, and then takes memory and adds it to a count that all threads share.
 * Freeing subtracts the same block again.
 */
#include "robustness/heap.h"

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace qxhevc::test {
namespace {

// The count is kept with relaxed operations: an order between the threads that allocate would hide their
// races from the thread sanitizer.
std::atomic<std::int64_t> bytes_in_use = 0;
std::atomic<AllocationGate*> current_gate = nullptr;
thread_local int own_scopes = 0;

// Counts the block's usable size, which may exceed the bytes asked for. It is read from the block
// itself, so a delete that is given no size still subtracts what was added.
void count_block(void* block, int sign) {
  bytes_in_use.fetch_add(sign * static_cast<std::int64_t>(malloc_usable_size(block)),
                         std::memory_order_relaxed);
}

bool admitted(std::size_t bytes, bool nothrow) {
  AllocationGate* gate = current_gate.load(std::memory_order_acquire);
  if (gate == nullptr || own_scopes > 0) return true;
  // The gate's function may allocate too, and without this scope it would be asked about its own
  // allocations, without end.
  const OwnAllocations own;
  return gate->admit(bytes, nothrow);
}

constexpr std::align_val_t kPlain{alignof(std::max_align_t)};

void* obtain(std::size_t bytes, std::align_val_t alignment, bool nothrow) noexcept {
  // posix_memalign refuses a boundary smaller than a pointer, so low alignments are raised: with
  // kPlain at 16, 4 becomes 16 and 64 stays.
  const auto boundary = static_cast<std::size_t>(std::max(alignment, kPlain));
  void* block = nullptr;
  // Zero bytes are obtained as 1, since operator new must not return null for them and
  // posix_memalign may. The gate still sees 0.
  if (!admitted(bytes, nothrow) || posix_memalign(&block, boundary, std::max<std::size_t>(bytes, 1)) != 0)
    return nullptr;
  count_block(block, +1);
  return block;
}

void* try_allocate(std::size_t bytes, std::align_val_t alignment = kPlain) noexcept {
  return obtain(bytes, alignment, true);
}

void* allocate(std::size_t bytes, std::align_val_t alignment = kPlain) {
  void* block = obtain(bytes, alignment, false);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  // Before the free, as only a live block can tell its size.
  count_block(block, -1);
  std::free(block);
}

}  // namespace

std::int64_t live_bytes() { return bytes_in_use; }

AllocationGate::AllocationGate(std::function<bool(const Request&)> grants) : grants_(std::move(grants)) {
  // Last, when the members are ready, as other threads may now call admit(). There is one slot, so
  // two gates must not overlap.
  current_gate = this;
}
AllocationGate::~AllocationGate() { current_gate = nullptr; }

OwnAllocations::OwnAllocations() { ++own_scopes; }
OwnAllocations::~OwnAllocations() { --own_scopes; }

}  // namespace qxhevc::test

// Every form, because a sanitizer's versions of the others would not come through the basic ones.
using qxhevc::test::allocate, qxhevc::test::release, qxhevc::test::try_allocate;
using std::align_val_t, std::nothrow_t, std::size_t;

// The deletes drop size and alignment, because free takes a block of posix_memalign whatever its
// boundary.
#define REPLACE(NEW, DELETE)                                                                     \
  void* operator NEW(size_t bytes) { return allocate(bytes); }                                   \
  void* operator NEW(size_t bytes, align_val_t alignment) { return allocate(bytes, alignment); } \
  void* operator NEW(size_t bytes, const nothrow_t&) noexcept { return try_allocate(bytes); }    \
  void* operator NEW(size_t bytes, align_val_t alignment, const nothrow_t&) noexcept {           \
    return try_allocate(bytes, alignment);                                                       \
  }                                                                                              \
  void operator DELETE(void* block) noexcept { release(block); }                                 \
  void operator DELETE(void* block, size_t) noexcept { release(block); }                         \
  void operator DELETE(void* block, align_val_t) noexcept { release(block); }                    \
  void operator DELETE(void* block, size_t, align_val_t) noexcept { release(block); }            \
  void operator DELETE(void* block, const nothrow_t&) noexcept { release(block); }               \
  void operator DELETE(void* block, align_val_t, const nothrow_t&) noexcept { release(block); }

REPLACE(new, delete)
REPLACE(new[], delete[])
