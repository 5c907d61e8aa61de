#pragma once
// The median time of a step run several times, and what the last run returned (rows, bytes).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

struct Medida {
  double ms = 0;
  size_t bytes = 0;
};

inline double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// `passo` gets the round's number and returns its size.
inline Medida Mede(int rodadas, const std::function<size_t(int)>& passo) {
  std::vector<double> tempos;
  size_t bytes = 0;
  for (int i = 0; i < rodadas; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    bytes = passo(i);
    tempos.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return {Mediana(tempos), bytes};
}

// The median time in milliseconds of a step that returns nothing.
inline double MedeMs(int rodadas, const std::function<void()>& passo) {
  return Mede(rodadas, [&](int) -> size_t {
           passo();
           return 0;
         }).ms;
}
