// Times a vector kernel beside its plain twin.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace qxhevc::bench {

// Registers "<kernel>/<size>/vector" and "<kernel>/<size>/plain". Each callable runs its kernel once, on data
// that it keeps alive.
template <class Vector, class Plain>
void register_twins(const std::string& kernel, int size, Vector vector, Plain plain) {
  const auto add = [&](const char* form, auto run) {
    const std::string name = kernel + "/" + std::to_string(size) + "/" + form;
    benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) mutable {
      for (auto _ : state) {
        run();
        benchmark::ClobberMemory();
      }
    });
  };
  add("vector", vector);
  add("plain", plain);
}

}  // namespace qxhevc::bench
