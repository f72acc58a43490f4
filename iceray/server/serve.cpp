// The `serve` command: options, signals, the server's life.
#include "iceray/server/serve.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>

#include "iceray/server/api.h"
#include "iceray/server/enginebackend.h"
#include "iceray/server/standin.h"

extern char** environ;

namespace iceray::server {

namespace {

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Writes a finished run's scene and image into the --save directory, named by the run's id (the
// server's own name, never a request's).
void saveRun(const std::filesystem::path& dir, const Job& job) {
  std::ofstream(dir / (job.id() + ".toml")) << job.run().sceneToml();
  std::string error;
  if (auto png = job.run().image(ImageRequest{}, &error)) {
    std::ofstream out(dir / (job.id() + ".png"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->bytes.data()), static_cast<std::streamsize>(png->bytes.size()));
  }
}

void openBrowser(const std::string& url) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::cerr << "iceray serve: --open: no desktop display here; open " << url << " in a browser\n";
    return;
  }
  pid_t pid;
  const char* args[] = {"xdg-open", url.c_str(), nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0) {
    std::cerr << "iceray serve: --open: xdg-open could not be started; open " << url << " in a browser\n";
    return;
  }
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

int serveMain(int argc, const char* const* argv) {
  CLI::App app("The halo workbench: a page in the browser and a JSON API over the engine.", "iceray serve");
  std::string listen = "127.0.0.1:8642", saveDir;
  bool open = false;
  ApiLimits limits;
  JobLimits jobLimits;
  int threads = 0;
  std::string backendName = "engine";
  app.add_option("--listen", listen, "ADDR:PORT to listen on (port 0: any free port)")->capture_default_str();
  app.add_flag("--open", open, "open the page in the desktop's browser");
  app.add_option("--max-rays", limits.maxRays, "the most rays one run may ask for")->capture_default_str();
  app.add_option("--max-runs", jobLimits.maxActive, "runs queued or running at once (429 beyond)")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  app.add_option("--threads", threads, "worker threads per run (0: one per core)")->check(CLI::Range(0, 1024));
  app.add_option("--backend", backendName, "engine (the scene's run value traced by the engine) or stand-in (a small tracer of prisms)")
      ->capture_default_str()
      ->check(CLI::IsMember({"engine", "stand-in"}));
  app.add_option("--save", saveDir, "write each finished run's scene and image into this directory");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  const auto colon = listen.rfind(':');
  int port = -1;
  if (colon != std::string::npos) {
    try {
      std::size_t used = 0;
      port = std::stoi(listen.substr(colon + 1), &used);
      if (used != listen.size() - colon - 1) port = -1;
    } catch (const std::exception&) {
    }
  }
  if (port < 0 || port > 65535) {
    std::cerr << "iceray serve: --listen: ADDR:PORT expected, e.g. 127.0.0.1:8642\n";
    return 2;
  }
  std::string host = listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!saveDir.empty() && !std::filesystem::is_directory(saveDir)) {
    std::cerr << "iceray serve: --save: " << saveDir << " is not a directory\n";
    return 2;
  }
  if (!isLoopback(host))
    std::cerr << "iceray serve: listening on " << host
              << ", not loopback: anyone who can reach this address can use this machine's cores\n";

  // SIGINT and SIGTERM are taken by one thread (sigwait), which stops the server; every other
  // thread, started after this, has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Runs' sky histograms (megabytes each) come and go: a fixed mmap threshold gives their memory
  // back to the system when a run is forgotten (glibc's adaptive threshold would keep it in the heap).
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // A few heaps for the many request threads: memory freed by one is reused by the others.
  mallopt(M_ARENA_MAX, 4);
  if (threads == 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::unique_ptr<Backend> backend;
  if (backendName == "stand-in") {
    backend = std::make_unique<StandInBackend>(threads);
  } else {
    backend = std::make_unique<EngineBackend>(threads);
  }
  std::function<void(const Job&)> onFinished;
  if (!saveDir.empty()) onFinished = [dir = std::filesystem::path(saveDir)](const Job& job) { saveRun(dir, job); };
  JobTable jobs(jobLimits, onFinished);
  Api api(*backend, jobs, limits);
  const int bound = api.bind(host, port);
  if (bound < 0) {
    std::cerr << "iceray serve: cannot listen on " << listen << " (in use, or not an address of this machine)\n";
    return 1;
  }
  const std::string url = "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                          std::to_string(bound) + "/";
  std::cout << "iceray serve: open " << url << " (Ctrl-C ends)" << std::endl;
  if (open) openBrowser(url);

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    api.stop();
  });
  api.serve();
  // Ended by a signal, or the listener failed: wake the waiter in the second case.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  std::cout << "iceray serve: stopped" << std::endl;
  return 0;
}

}  // namespace iceray::server
