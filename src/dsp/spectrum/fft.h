// Real-input forward FFTs on FFTW3, single and double precision, each owning its plan and its
// aligned buffers. FFTW's planner is not thread-safe: every plan is made and destroyed under the
// one process-wide planner mutex, which every user of FFTW in the program must take as well.
#pragma once

#include <complex>
#include <cstddef>
#include <mutex>
#include <span>

namespace zuv {

std::mutex& fftw_planner_mutex();

// Forward transform of n real values (n a power of two) into n/2 + 1 complex bins, no scaling.
template <class T>
class RealFft {
 public:
  explicit RealFft(std::size_t n);
  ~RealFft();
  RealFft(RealFft&& other) noexcept;
  RealFft& operator=(RealFft&& other) noexcept;
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  std::size_t size() const { return n_; }
  std::span<T> input() { return {in_, n_}; }
  std::span<const std::complex<T>> output() const { return {out_, n_ / 2 + 1}; }
  void run();

 private:
  void release();
  std::size_t n_ = 0;
  T* in_ = nullptr;
  std::complex<T>* out_ = nullptr;
  void* plan_ = nullptr;
};

extern template class RealFft<float>;
extern template class RealFft<double>;

}  // namespace zuv
