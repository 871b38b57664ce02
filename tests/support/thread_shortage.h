// Makes the system refuse new threads.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace qxhevc::test {

// While it exists, a new thread asks for a stack larger than the address space.
class ThreadShortage {
 public:
  ThreadShortage() {
    pthread_getattr_default_np(&defaults_);
    pthread_attr_getstacksize(&defaults_, &usual_size_);
    set_stack_size(std::size_t{1} << 60);
  }
  ThreadShortage(const ThreadShortage&) = delete;
  ThreadShortage& operator=(const ThreadShortage&) = delete;
  ~ThreadShortage() {
    set_stack_size(usual_size_);
    pthread_attr_destroy(&defaults_);
  }

 private:
  void set_stack_size(std::size_t bytes) {
    pthread_attr_setstacksize(&defaults_, bytes);
    pthread_setattr_default_np(&defaults_);
  }

  pthread_attr_t defaults_;
  std::size_t usual_size_ = 0;
};

}  // namespace qxhevc::test
