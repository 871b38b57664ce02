// This program replaces operator new and delete, to count what is allocated and to make allocations fail.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qxhevc::test {

// Allocated by any thread and not yet freed.
std::int64_t live_bytes();

// An allocation as a gate sees it.
struct Request {
  int number = 0;
  std::size_t bytes = 0;
  bool nothrow = false;  // by a std::nothrow form, whose caller decides what a refusal throws
};

// While it exists, the allocations of all threads are numbered from 1, and fail unless `grants` agrees. It is
// asked on the allocating thread. No other thread may allocate at the moment when the gate goes.
class AllocationGate {
 public:
  explicit AllocationGate(std::function<bool(const Request&)> grants);
  ~AllocationGate();

  [[nodiscard]] bool admit(std::size_t bytes, bool nothrow) {
    return grants_({allocations_.fetch_add(1, std::memory_order_relaxed) + 1, bytes, nothrow});
  }
  [[nodiscard]] int allocations() const { return allocations_; }

 private:
  const std::function<bool(const Request&)> grants_;
  std::atomic<int> allocations_ = 0;
};

// While it exists, its thread allocates for the test and not for the encoder, and so passes by the gate.
class OwnAllocations {
 public:
  OwnAllocations();
  OwnAllocations(const OwnAllocations&) = delete;
  OwnAllocations& operator=(const OwnAllocations&) = delete;
  ~OwnAllocations();
};

}  // namespace qxhevc::test
