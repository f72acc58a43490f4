#include "iceray/app/memorybudget.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace iceray {

namespace {

// Bytes per pixel, measured as the peak resident size over 4096 x 4096 pixels of a sky lit all
// over (bench/image_memory.sh, README): the sums kept while tracing (a grey image's 32-bit count
// and solid angle; a spectral one's 64-bit count, X, Y, Z and solid angle; the Stokes cube's 32-bit
// count and three 64-bit sums, and for the FITS cube the solid angles), and the peak while an
// output is developed and encoded (a lit pixel's entry in the exposure's list takes 16 of them).
constexpr std::uint64_t kGreyKept = 12, kSpectralKept = 40, kStokesKept = 28, kFitsKept = 8;
constexpr std::uint64_t kGreyPeak = 36, kSpectralPeak = 64, kFitsPeak = 85, kPicturePeak = 76;

// A number from a file such as /proc/meminfo: the value after `key`, or nullopt.
std::optional<std::uint64_t> fieldOf(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::istringstream s(line.substr(key.size()));
    std::uint64_t v = 0;
    if (s >> v) return v;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> numberIn(const std::string& file) {
  std::ifstream in(file);
  std::string word;
  if (!(in >> word) || word == "max") return std::nullopt;
  try {
    return std::stoull(word);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The unified (v2) cgroup of this process: its directory under /sys/fs/cgroup.
std::optional<std::string> cgroupDir() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + line.substr(3);
  return std::nullopt;
}

}  // namespace

std::uint64_t imageBytesPerPixel(const Settings& s) {
  const std::uint64_t imageKept = s.wantsImage() ? (s.spectral ? kSpectralKept : kGreyKept) : 0;
  const std::uint64_t imagePeak = s.wantsImage() ? (s.spectral ? kSpectralPeak : kGreyPeak) : 0;
  const bool stokes = s.stokesFile || s.polarisationImage;
  const std::uint64_t stokesKept = stokes ? kStokesKept + (s.stokesFile ? kFitsKept : 0) : 0;
  const std::uint64_t stokesPeak = std::max(s.polarisationImage ? kPicturePeak : 0, s.stokesFile ? kFitsPeak : 0);
  // The outputs are developed one after the other while the others' sums are kept.
  return std::max(imagePeak + stokesKept, stokesPeak + imageKept);
}

std::optional<MemoryLimit> memoryAvailable() {
  std::optional<MemoryLimit> best;
  auto consider = [&best](std::uint64_t bytes, const char* what) {
    if (!best || bytes < best->bytes) best = MemoryLimit{bytes, what};
  };
  // Walk up the cgroup tree: every level's memory.max bounds the process.
  if (auto dir = cgroupDir()) {
    for (std::string d = *dir; d.size() >= std::string("/sys/fs/cgroup").size();) {
      const auto max = numberIn(d + "/memory.max");
      const auto current = numberIn(d + "/memory.current");
      if (max && current) consider(*max > *current ? *max - *current : 0, "the cgroup's memory.max");
      if (d == "/sys/fs/cgroup") break;
      const auto slash = d.rfind('/');
      if (slash == std::string::npos) break;
      d = d.substr(0, slash);
    }
  }
  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    const std::uint64_t mapped = fieldOf("/proc/self/status", "VmSize:").value_or(0) * 1024;
    consider(as.rlim_cur > mapped ? as.rlim_cur - mapped : 0, "RLIMIT_AS");
  }
  if (const auto avail = fieldOf("/proc/meminfo", "MemAvailable:")) consider(*avail * 1024, "available memory");
  return best;
}

std::string humanBytes(std::uint64_t bytes) {
  char buf[32];
  if (bytes >= (std::uint64_t{1} << 30)) {
    std::snprintf(buf, sizeof buf, "%.1f GB", double(bytes) / double(std::uint64_t{1} << 30));
  } else {
    std::snprintf(buf, sizeof buf, "%llu MB", static_cast<unsigned long long>((bytes + (1u << 20) - 1) >> 20));
  }
  return buf;
}

}  // namespace iceray
