// The server's runs: a job per run with its state (queued, running, done, stopped, failed), traced
// by a few runner threads of its own, so that no HTTP request ever waits for rays and no engine
// thread ever waits for a client. The table keeps the limits: at most `maxActive` runs queued or
// running at once (beyond that a new run is refused), a new run of a client stops its previous one,
// and finished runs are forgotten oldest first beyond `maxKept` (a client's latest run is kept
// longer, for the page that shows it).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "iceray/server/backend.h"

namespace iceray::server {

enum class JobState { Queued, Running, Done, Stopped, Failed };
const char* jobStateName(JobState s);

class Job {
 public:
  using Clock = std::chrono::steady_clock;
  Job(std::string id, std::string client, std::unique_ptr<Run> run);

  const std::string& id() const { return id_; }
  const std::string& client() const { return client_; }
  Run& run() const { return *run_; }
  JobState state() const { return state_.load(); }
  bool finished() const { return state() >= JobState::Done; }
  // Rays traced per second since the run started (over its whole time once it ended).
  double raysPerSecond() const;
  std::string error() const;
  // Asks the run to stop; a queued one ends stopped at once when its runner takes it.
  void stop() { stopRequested_.store(true); }
  // Traces the run on the calling thread (a runner).
  void execute();
  Clock::time_point endTime() const;

 private:
  const std::string id_, client_;
  const std::unique_ptr<Run> run_;
  std::atomic<JobState> state_{JobState::Queued};
  std::atomic<bool> stopRequested_{false};
  mutable std::mutex m_;
  Clock::time_point start_{}, end_{};
  std::string error_;
};

struct JobLimits {
  int runners = 2;     // runs traced at the same time
  int maxActive = 4;   // runs queued or running at once; beyond: refused (429)
  int maxKept = 8;      // finished runs kept readable besides the clients' latest; older ones are forgotten
  int maxClients = 32;  // clients whose latest finished run is kept readable
};

class JobTable {
 public:
  // onFinished runs on the runner thread after each run ends (--save writes its files there).
  explicit JobTable(JobLimits limits, std::function<void(const Job&)> onFinished = {});
  ~JobTable();  // stops every run and joins the runners
  JobTable(const JobTable&) = delete;
  JobTable& operator=(const JobTable&) = delete;

  // Adds a run (queued); stops the previous unfinished run of the same client first (an empty
  // client has none). nullptr when maxActive runs are already queued or running.
  std::shared_ptr<Job> add(const std::string& client, std::unique_ptr<Run> run);
  std::shared_ptr<Job> find(const std::string& id) const;
  bool stop(const std::string& id);
  int active() const;
  const JobLimits& limits() const { return limits_; }

 private:
  void runner();
  void forgetOld();  // with m_ held

  const JobLimits limits_;
  const std::function<void(const Job&)> onFinished_;
  mutable std::mutex m_;
  std::condition_variable wake_;
  bool closing_ = false;
  std::uint64_t nextId_ = 1;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::map<std::string, std::weak_ptr<Job>> lastOfClient_;
  std::vector<std::thread> runners_;
};

}  // namespace iceray::server
