// FFTs on FFTW3, each object owning its aligned buffers. A plan is made once per kind and size
// for the whole process and shared by every transform of that kind and size (FFTW executes one
// plan on many arrays at once safely); rebuilding a decoder therefore never plans again.
// FFTW's planner is not thread-safe: every plan is made under the one process-wide planner mutex,
// which every user of FFTW in the program must take as well.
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
  void* plan_ = nullptr;  // shared, owned by the plan cache
};

extern template class RealFft<float>;
extern template class RealFft<double>;

// Complex single-precision transform of n points (n a power of two), out of place, not scaled:
// forward X[k] = sum x[n]·e^(−j2πkn/N), inverse x[n] = sum X[k]·e^(+j2πkn/N).
class ComplexFft {
 public:
  enum Direction { forward, inverse };
  ComplexFft(std::size_t n, Direction direction);
  ~ComplexFft();
  ComplexFft(ComplexFft&& other) noexcept;
  ComplexFft& operator=(ComplexFft&& other) noexcept;
  ComplexFft(const ComplexFft&) = delete;
  ComplexFft& operator=(const ComplexFft&) = delete;

  std::size_t size() const { return n_; }
  std::span<std::complex<float>> input() { return {in_, n_}; }
  std::span<const std::complex<float>> output() const { return {out_, n_}; }
  void run();

 private:
  void release();
  std::size_t n_ = 0;
  std::complex<float>* in_ = nullptr;
  std::complex<float>* out_ = nullptr;
  void* plan_ = nullptr;  // shared, owned by the plan cache
};

// Number of plans made so far in the process (each kind and size once).
std::size_t fft_plans_made();

}  // namespace zuv
