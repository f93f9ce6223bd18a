/*
 * Wraps FFTW's one-dimensional transforms in objects that own their input and output arrays. A
 * constructor allocates and zeroes the arrays and takes a plan from a process-wide cache keyed by
 * kind and size; the caller then fills the input, calls run and reads the output. Objects of the
 * same kind and size share a plan, so they free only their arrays. No result is scaled: a forward
 * transform followed by an inverse one returns n times the input.
 */
#include "dsp/spectrum/fft.h"

#include <map>
#include <utility>

#include <fftw3.h>

namespace zuv {

// FFTW's planner works on global state and only its execute functions may run concurrently, so
// planning goes through this one lock. As a local static it is ready even for callers that run
// during static initialisation.
std::mutex& fftw_planner_mutex() {
  static std::mutex m;
  return m;
}

namespace {

enum class PlanKind { real_float, real_double, complex_forward, complex_inverse };

// Plans live as long as the process; the cache is only touched under the planner mutex.
std::map<std::pair<PlanKind, std::size_t>, void*>& plan_cache() {
  // Held as void* because float and double plans are different types; the kind in the key tells
  // which one to cast to. The map is not destroyed at exit, so static objects can still use their
  // plans then.
  static auto* cache = new std::map<std::pair<PlanKind, std::size_t>, void*>;
  return *cache;
}

// Plans are made on scratch arrays from FFTW's allocator: every array the transforms run on comes
// from the same allocator, so it has the alignment the plan was made for. FFTW_ESTIMATE keeps
// the plan, and with it every result, the same from run to run.
void* make_plan(PlanKind kind, std::size_t n) {
  const int size = static_cast<int>(n);
  switch (kind) {
    case PlanKind::real_float: {
      float* in = fftwf_alloc_real(n);
      // A real input of n values has n/2 + 1 distinct outputs, 513 for 1024, because the rest are
      // complex conjugates.
      fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
      void* p = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
      fftwf_free(in);
      fftwf_free(out);
      return p;
    }
    case PlanKind::real_double: {
      double* in = fftw_alloc_real(n);
      fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
      void* p = fftw_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
      fftw_free(in);
      fftw_free(out);
      return p;
    }
    case PlanKind::complex_forward:
    case PlanKind::complex_inverse: {
      fftwf_complex* in = fftwf_alloc_complex(n);
      // Input and output are separate here, so the plan may only be executed on two separate
      // arrays.
      fftwf_complex* out = fftwf_alloc_complex(n);
      void* p = fftwf_plan_dft_1d(size, in, out, kind == PlanKind::complex_forward ? FFTW_FORWARD : FFTW_BACKWARD,
                                  FFTW_ESTIMATE);
      fftwf_free(in);
      fftwf_free(out);
      return p;
    }
  }
  return nullptr;
}

void* cached_plan(PlanKind kind, std::size_t n) {
  // Held during planning as well as the lookup, so two threads asking for the same new size cannot
  // both plan it. Engines rebuilt at 48000 Hz find their sizes 4096, 2048 and 256 here and plan
  // nothing.
  std::lock_guard hold(fftw_planner_mutex());
  auto& cache = plan_cache();
  auto [it, fresh] = cache.try_emplace({kind, n}, nullptr);
  if (fresh) it->second = make_plan(kind, n);
  return it->second;
}

// Selects FFTW's float or double functions, whose arrays and plans must not be mixed. The casts
// rely on std::complex having FFTW's layout, real part then imaginary part.
template <class T>
struct Fftw;

template <>
struct Fftw<float> {
  static constexpr PlanKind kind = PlanKind::real_float;
  static float* alloc_real(std::size_t n) { return fftwf_alloc_real(n); }
  static std::complex<float>* alloc_complex(std::size_t n) {
    return reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(n));
  }
  static void execute(void* p, float* in, std::complex<float>* out) {
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(p), in, reinterpret_cast<fftwf_complex*>(out));
  }
  static void free(void* p) { fftwf_free(p); }
};

template <>
struct Fftw<double> {
  static constexpr PlanKind kind = PlanKind::real_double;
  static double* alloc_real(std::size_t n) { return fftw_alloc_real(n); }
  static std::complex<double>* alloc_complex(std::size_t n) {
    return reinterpret_cast<std::complex<double>*>(fftw_alloc_complex(n));
  }
  static void execute(void* p, double* in, std::complex<double>* out) {
    fftw_execute_dft_r2c(static_cast<fftw_plan>(p), in, reinterpret_cast<fftw_complex*>(out));
  }
  static void free(void* p) { fftw_free(p); }
};

}  // namespace

// Counts distinct kinds and sizes, so building another object of a known size leaves it unchanged.
std::size_t fft_plans_made() {
  std::lock_guard hold(fftw_planner_mutex());
  return plan_cache().size();
}

template <class T>
RealFft<T>::RealFft(std::size_t n) : n_(n) {
  in_ = Fftw<T>::alloc_real(n);
  out_ = Fftw<T>::alloc_complex(n / 2 + 1);
  for (std::size_t i = 0; i < n; ++i) in_[i] = T(0);
  plan_ = cached_plan(Fftw<T>::kind, n);
}

template <class T>
void RealFft<T>::release() {
  if (in_) Fftw<T>::free(in_);
  if (out_) Fftw<T>::free(out_);
  // The plan is only forgotten, not destroyed, because other objects may be using it. Null
  // pointers make a second release harmless.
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
  // On self-assignment, release would free the very arrays about to be taken over.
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
  Fftw<T>::execute(plan_, in_, out_);
}

// The member definitions are visible only here, so these two instantiations are the ones other
// code can link to.
template class RealFft<float>;
template class RealFft<double>;

ComplexFft::ComplexFft(std::size_t n, Direction direction) : n_(n) {
  in_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(n));
  out_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(n));
  // FFTW's memory arrives uninitialised. An out-of-place complex transform leaves its input
  // intact, so entries a caller does not write stay zero from run to run, which the skimmer's
  // channel transform relies on.
  for (std::size_t i = 0; i < n; ++i) in_[i] = {};
  plan_ = cached_plan(direction == forward ? PlanKind::complex_forward : PlanKind::complex_inverse, n);
}

void ComplexFft::release() {
  if (in_) fftwf_free(in_);
  if (out_) fftwf_free(out_);
  plan_ = nullptr;
  in_ = nullptr;
  out_ = nullptr;
}

ComplexFft::~ComplexFft() { release(); }

// The source is left with null arrays, so its destructor frees nothing; it must not be run until
// it is assigned again.
ComplexFft::ComplexFft(ComplexFft&& o) noexcept
    : n_(std::exchange(o.n_, 0)),
      in_(std::exchange(o.in_, nullptr)),
      out_(std::exchange(o.out_, nullptr)),
      plan_(std::exchange(o.plan_, nullptr)) {}

ComplexFft& ComplexFft::operator=(ComplexFft&& o) noexcept {
  if (this != &o) {
    release();
    n_ = std::exchange(o.n_, 0);
    in_ = std::exchange(o.in_, nullptr);
    out_ = std::exchange(o.out_, nullptr);
    plan_ = std::exchange(o.plan_, nullptr);
  }
  return *this;
}

void ComplexFft::run() {
  // Takes no lock, since executing a shared plan on an object's own arrays does not change the
  // plan.
  fftwf_execute_dft(static_cast<fftwf_plan>(plan_), reinterpret_cast<fftwf_complex*>(in_),
                    reinterpret_cast<fftwf_complex*>(out_));
}

}  // namespace zuv
