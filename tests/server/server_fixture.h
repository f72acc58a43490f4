// A real `iceray serve` for black-box tests: started on a free loopback port (--listen
// 127.0.0.1:0, the address read from its first line), asked over HTTP, ended with SIGTERM.
#pragma once

#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace servertest {

using nlohmann::json;

class Server {
 public:
  explicit Server(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {ICEHALO_ICERAY_BIN, "serve"};
    if (std::find(options.begin(), options.end(), "--listen") == options.end()) args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    out_ = fdopen(out[0], "r");
    errFd_ = err[0];
    char line[512];
    if (out_ && std::fgets(line, sizeof line, out_)) {
      firstLine_ = line;
      const auto at = firstLine_.find("http://127.0.0.1:");
      if (at != std::string::npos) port_ = std::stoi(firstLine_.substr(at + 17));
    }
  }
  ~Server() {
    if (pid_ > 0 && status_ < 0) stop();
    if (out_) std::fclose(out_);
    if (errFd_ >= 0) close(errFd_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& firstLine() const { return firstLine_; }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(20, 0);
    return c;
  }

  // Sends sig and waits for the end; the exit status (-1 if it did not end within `seconds`),
  // with the rest of standard output and the whole error output.
  int stop(int sig = SIGTERM, double seconds = 5.0) {
    kill(pid_, sig);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int st = 0;
    while (waitpid(pid_, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
        return status_ = -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    char buf[4096];
    std::size_t n;
    while (out_ && (n = std::fread(buf, 1, sizeof buf, out_)) > 0) rest_.append(buf, n);
    ssize_t m;
    while ((m = read(errFd_, buf, sizeof buf)) > 0) err_.append(buf, static_cast<std::size_t>(m));
    return status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  const std::string& restOfOutput() const { return rest_; }
  const std::string& errorOutput() const { return err_; }

  // Resident memory of the server (kB), from /proc.
  long residentKb() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    long value = 0;
    while (in >> key) {
      if (key == "VmRSS:") {
        in >> value;
        return value;
      }
      in.ignore(1 << 12, '\n');
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = -1;
  int status_ = -1;
  std::FILE* out_ = nullptr;
  int errFd_ = -1;
  std::string firstLine_, rest_, err_;
};

inline httplib::Result postScene(httplib::Client& c, const json& scene, const std::string& client = "") {
  httplib::Headers h;
  if (!client.empty()) h.emplace("X-Iceray-Client", client);
  return c.Post("/api/runs", h, scene.dump(), "application/json");
}

inline json getJson(httplib::Client& c, const std::string& path) {
  auto r = c.Get(path);
  if (!r || r->status != 200) return json();
  return json::parse(r->body, nullptr, false);
}

// Polls a run until its state is one of the finished ones or `seconds` pass; the last status.
inline json waitFinished(httplib::Client& c, const std::string& id, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  json s;
  do {
    s = getJson(c, "/api/runs/" + id);
    if (s.is_object() && s["state"] != "queued" && s["state"] != "running") return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  return s;
}

struct Rgb8 {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  double luma(int x, int y) const {
    const std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
  }
};

// Decodes a PNG in memory as 8-bit RGB; false when it is not a PNG.
inline bool decodePng(const std::string& bytes, Rgb8& img) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_RGB;
  img.width = static_cast<int>(image.width), img.height = static_cast<int>(image.height);
  img.rgb.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, img.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Mean luma on the circle of radius r (pixels) about the image's centre.
inline double ringMean(const Rgb8& img, double r) {
  double sum = 0.0;
  int n = 0;
  for (int k = 0; k < 720; ++k) {
    const double a = k * 3.14159265358979 / 360.0;
    const int x = static_cast<int>(img.width / 2.0 + r * std::cos(a)), y = static_cast<int>(img.height / 2.0 + r * std::sin(a));
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
    sum += img.luma(x, y), ++n;
  }
  return n ? sum / n : 0.0;
}

}  // namespace servertest
