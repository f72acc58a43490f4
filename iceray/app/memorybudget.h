// The memory a run's images take, estimated from the options before the run, and the memory the
// process may use (its cgroup's limit, RLIMIT_AS, the system's available memory), so that a run
// that could not hold its images is refused at once instead of being killed at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "iceray/app/cli.h"

namespace iceray {

// Peak bytes per pixel of the images the settings ask for (sky image, linear image, Stokes cube,
// polarisation picture), accumulators and developing together, as measured on this build.
std::uint64_t imageBytesPerPixel(const Settings& settings);

struct MemoryLimit {
  std::uint64_t bytes = 0;  // what the process may still take
  std::string what;         // which limit: "the cgroup's memory.max", "RLIMIT_AS", "available memory"
};

// The tightest limit on new memory for this process, if any can be read.
std::optional<MemoryLimit> memoryAvailable();

// "1.5 GB", "640 MB": a byte count for a message.
std::string humanBytes(std::uint64_t bytes);

}  // namespace iceray
