// Fewer, larger pages for large arrays.
#pragma once

#include <cstddef>

namespace qxhevc {

// A hint that changes nothing but speed: a search hops between sixteen planes, and with small pages it spends
// much of its time on address translation and on page faults.
void prefer_large_pages(void* block, std::size_t bytes) noexcept;

}  // namespace qxhevc
