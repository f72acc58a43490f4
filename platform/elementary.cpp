// The library side of platform/elementary.h: float(std::f(double(x))), for the arguments the fast
// kernels do not settle.
#include "platform/elementary.h"

namespace platform::detail {

float sinLibrary(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float cosLibrary(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float tanLibrary(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
float asinLibrary(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }
float acosLibrary(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
float logLibrary(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }

float logOfUnusual(float x) {
  if (x == 0.0f) throw textio::MathFault{"log", textio::MathFault::Kind::Sing};
  if (x < 0.0f) throw textio::MathFault{"log", textio::MathFault::Kind::Domain};
  return logKernel(x);
}

}  // namespace platform::detail
