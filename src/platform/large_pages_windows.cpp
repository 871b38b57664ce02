#include "platform/large_pages.h"

namespace qxhevc {

// Windows gives large pages only to processes with a privilege that a library cannot ask for.
void prefer_large_pages(void* /*block*/, std::size_t /*bytes*/) noexcept {}

}  // namespace qxhevc
