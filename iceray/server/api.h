// The HTTP side of `iceray serve`: the page's files and the JSON API over a job table, on
// cpp-httplib (a thread per connection from a bounded pool: plain blocking code, timeouts and body
// limits built in, streamed responses for server-sent events; enough for a few clients on
// loopback, where Boost.Beast's asynchronous machinery would buy nothing but code).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "iceray/server/backend.h"
#include "iceray/server/jobs.h"

namespace httplib {
class Server;
}

namespace iceray::server {

struct ApiLimits {
  std::uint64_t maxRays = 100000000;       // --max-rays: the most rays a run may ask for
  std::size_t maxBody = 256 * 1024;        // bytes of a request body
  int maxEventStreams = 48;                // server-sent event streams at once
  int maxDevelopments = 2;                 // images developed at the same time
  double eventInterval = 0.25;             // seconds between events (at most 4 a second)
};

class Api {
 public:
  Api(const Backend& backend, JobTable& jobs, ApiLimits limits);
  ~Api();
  // Binds to host:port (port 0: any free port); the port bound, or -1.
  int bind(const std::string& host, int port);
  // Serves until stop() (from any thread).
  void serve();
  void stop();

 private:
  void routes();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The page's files, built into the program: the body and its media type, or nullopt.
struct WebFile {
  const unsigned char* data;
  std::size_t size;
  const char* type;
};
std::optional<WebFile> webFile(const std::string& path);

}  // namespace iceray::server
