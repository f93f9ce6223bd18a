#include "dsp/spectrum/fft.h"

#include <utility>

#include <fftw3.h>

namespace zuv {

std::mutex& fftw_planner_mutex() {
  static std::mutex m;
  return m;
}

namespace {

template <class T>
struct Fftw;

template <>
struct Fftw<float> {
  static float* alloc_real(std::size_t n) { return fftwf_alloc_real(n); }
  static std::complex<float>* alloc_complex(std::size_t n) {
    return reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(n));
  }
  static void* plan(std::size_t n, float* in, std::complex<float>* out) {
    return fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, reinterpret_cast<fftwf_complex*>(out), FFTW_ESTIMATE);
  }
  static void execute(void* p) { fftwf_execute(static_cast<fftwf_plan>(p)); }
  static void destroy(void* p) { fftwf_destroy_plan(static_cast<fftwf_plan>(p)); }
  static void free(void* p) { fftwf_free(p); }
};

template <>
struct Fftw<double> {
  static double* alloc_real(std::size_t n) { return fftw_alloc_real(n); }
  static std::complex<double>* alloc_complex(std::size_t n) {
    return reinterpret_cast<std::complex<double>*>(fftw_alloc_complex(n));
  }
  static void* plan(std::size_t n, double* in, std::complex<double>* out) {
    return fftw_plan_dft_r2c_1d(static_cast<int>(n), in, reinterpret_cast<fftw_complex*>(out), FFTW_ESTIMATE);
  }
  static void execute(void* p) { fftw_execute(static_cast<fftw_plan>(p)); }
  static void destroy(void* p) { fftw_destroy_plan(static_cast<fftw_plan>(p)); }
  static void free(void* p) { fftw_free(p); }
};

}  // namespace

template <class T>
RealFft<T>::RealFft(std::size_t n) : n_(n) {
  in_ = Fftw<T>::alloc_real(n);
  out_ = Fftw<T>::alloc_complex(n / 2 + 1);
  for (std::size_t i = 0; i < n; ++i) in_[i] = T(0);
  std::lock_guard hold(fftw_planner_mutex());
  plan_ = Fftw<T>::plan(n, in_, out_);
}

template <class T>
void RealFft<T>::release() {
  if (plan_) {
    std::lock_guard hold(fftw_planner_mutex());
    Fftw<T>::destroy(plan_);
  }
  if (in_) Fftw<T>::free(in_);
  if (out_) Fftw<T>::free(out_);
  plan_ = nullptr;
  in_ = nullptr;
  out_ = nullptr;
}

template <class T>
RealFft<T>::~RealFft() {
  release();
}

template <class T>
RealFft<T>::RealFft(RealFft&& o) noexcept
    : n_(std::exchange(o.n_, 0)),
      in_(std::exchange(o.in_, nullptr)),
      out_(std::exchange(o.out_, nullptr)),
      plan_(std::exchange(o.plan_, nullptr)) {}

template <class T>
RealFft<T>& RealFft<T>::operator=(RealFft&& o) noexcept {
  if (this != &o) {
    release();
    n_ = std::exchange(o.n_, 0);
    in_ = std::exchange(o.in_, nullptr);
    out_ = std::exchange(o.out_, nullptr);
    plan_ = std::exchange(o.plan_, nullptr);
  }
  return *this;
}

template <class T>
void RealFft<T>::run() {
  Fftw<T>::execute(plan_);
}

template class RealFft<float>;
template class RealFft<double>;

}  // namespace zuv
