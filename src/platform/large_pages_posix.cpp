#include <sys/mman.h>

#include <memory>

#include "platform/large_pages.h"

namespace qxhevc {

void prefer_large_pages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  // Only for the large pages that lie wholly inside the block; the memory around it is not ours.
  constexpr std::size_t kLargePage = 2 << 20;
  if (std::align(kLargePage, kLargePage, block, bytes) != nullptr)
    madvise(block, bytes & ~(kLargePage - 1), MADV_HUGEPAGE);
#endif
}

}  // namespace qxhevc
