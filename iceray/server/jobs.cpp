// The server's runs and their runner threads.
#include "iceray/server/jobs.h"

#include <algorithm>

namespace iceray::server {

// Runs enter through JobTable::add, which queues a Job and wakes a runner; the runner pops it,
// executes it outside the table's lock and hands it to the finish callback. The table's mutex
// guards the maps and the queue, and each job's own mutex guards its times and error text, while
// the state and the stop request are atomics read without either. A stop only sets a flag that the
// trace is given, so a job ends on its runner's thread, not the caller's. Finished jobs leave the
// map when an add trims it.
const char* jobStateName(JobState s) {
  switch (s) {
    case JobState::Queued: return "queued";
    case JobState::Running: return "running";
    case JobState::Done: return "done";
    case JobState::Stopped: return "stopped";
    case JobState::Failed: return "failed";
  }
  return "failed";
}

Job::Job(std::string id, std::string client, std::unique_ptr<Run> run)
    : id_(std::move(id)), client_(std::move(client)), run_(std::move(run)) {}

double Job::raysPerSecond() const {
  Clock::time_point start, end;
  {
    std::lock_guard lock(m_);
    start = start_, end = end_;
  }
  // A zero start means no runner has taken the job; a zero end means it still runs, so the present
  // time is used. 3000000 rays after 2 s give 1500000.
  if (start == Clock::time_point{}) return 0.0;
  if (end == Clock::time_point{}) end = Clock::now();
  const double s = std::chrono::duration<double>(end - start).count();
  return s > 0.0 ? static_cast<double>(run_->raysDone()) / s : 0.0;
}

std::string Job::error() const {
  std::lock_guard lock(m_);
  return error_;
}

Job::Clock::time_point Job::endTime() const {
  std::lock_guard lock(m_);
  return end_;
}

void Job::execute() {
  // A job stopped while queued never reaches trace. It still gets an end time, which forgetOld
  // sorts by, and its zero span gives a rate of 0.
  if (stopRequested_.load()) {
    {
      std::lock_guard lock(m_);
      start_ = end_ = Clock::now();
    }
    state_.store(JobState::Stopped);
    return;
  }
  {
    std::lock_guard lock(m_);
    start_ = Clock::now();
  }
  state_.store(JobState::Running);
  std::optional<std::string> failure;
  try {
    failure = run_->trace(stopRequested_);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  {
    // End time and error are stored before the state turns final, so whoever sees finished() true
    // finds them set.
    std::lock_guard lock(m_);
    end_ = Clock::now();
    if (failure) error_ = *failure;
  }
  if (failure) {
    state_.store(JobState::Failed);
  } else {
    // The ray count decides, not the stop flag: a stop that comes after the last ray still leaves
    // the run Done.
    state_.store(run_->raysDone() >= run_->raysTotal() ? JobState::Done : JobState::Stopped);
  }
}

JobTable::JobTable(JobLimits limits, std::function<void(const Job&)> onFinished)
    : limits_(limits), onFinished_(std::move(onFinished)) {
  for (int i = 0; i < limits_.runners; ++i) runners_.emplace_back([this] { runner(); });
}

JobTable::~JobTable() {
  {
    // Set under the lock, so that a runner cannot miss it between testing its condition and going
    // to sleep.
    std::lock_guard lock(m_);
    closing_ = true;
    for (auto& [id, job] : jobs_) job->stop();
  }
  wake_.notify_all();
  for (auto& t : runners_) t.join();
}

void JobTable::runner() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(m_);
      // On closing, the queue is drained first: waiting jobs are popped, end Stopped in execute
      // and still reach the callback.
      wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closing
      job = queue_.front();
      queue_.pop_front();
      if (closing_) job->stop();
    }
    job->execute();
    if (onFinished_) onFinished_(*job);
  }
}

int JobTable::active() const {
  std::lock_guard lock(m_);
  int n = 0;
  for (const auto& [id, job] : jobs_) n += job->finished() ? 0 : 1;
  return n;
}

std::shared_ptr<Job> JobTable::add(const std::string& client, std::unique_ptr<Run> run) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(m_);
    if (!client.empty()) {
      auto it = lastOfClient_.find(client);
      if (it != lastOfClient_.end())
        if (auto previous = it->second.lock()) previous->stop();
    }
    // Runs asked to stop leave within milliseconds: they do not count against the limit, or a
    // client's quick succession of runs (a slider moving) would be refused.
    int busy = 0;
    for (const auto& [id, j] : jobs_) busy += j->finished() || (!j->client().empty() && j->client() == client) ? 0 : 1;
    if (busy >= limits_.maxActive) return nullptr;
    job = std::make_shared<Job>("r" + std::to_string(nextId_++), client, std::move(run));
    jobs_.emplace(job->id(), job);
    queue_.push_back(job);
    if (!client.empty()) lastOfClient_[client] = job;
    forgetOld();
  }
  wake_.notify_one();
  return job;
}

void JobTable::forgetOld() {
  // A client's latest run stays readable (the page that shows it may still ask for its image), up
  // to maxClients of them; the other finished runs are kept up to maxKept, newest first.
  std::vector<std::shared_ptr<Job>> latest, others;
  for (const auto& [id, job] : jobs_) {
    if (!job->finished()) continue;
    auto it = lastOfClient_.find(job->client());
    (it != lastOfClient_.end() && it->second.lock() == job ? latest : others).push_back(job);
  }
  auto forget = [&](std::vector<std::shared_ptr<Job>>& v, std::size_t keep) {
    if (v.size() <= keep) return;
    // Oldest first: of 10 runs with keep 8, indexes 0 and 1 go. A caller still holding the
    // shared_ptr keeps its job alive.
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a->endTime() < b->endTime(); });
    for (std::size_t i = 0; i + keep < v.size(); ++i) jobs_.erase(v[i]->id());
  };
  forget(latest, static_cast<std::size_t>(limits_.maxClients));
  forget(others, static_cast<std::size_t>(limits_.maxKept));
  // The two vectors still own the jobs just forgotten, so their client entries expire only for a
  // later call.
  for (auto it = lastOfClient_.begin(); it != lastOfClient_.end();) it = it->second.expired() ? lastOfClient_.erase(it) : std::next(it);
}

std::shared_ptr<Job> JobTable::find(const std::string& id) const {
  std::lock_guard lock(m_);
  auto it = jobs_.find(id);
  return it == jobs_.end() ? nullptr : it->second;
}

bool JobTable::stop(const std::string& id) {
  // find takes and releases m_ itself, so this must not be called with the lock held.
  auto job = find(id);
  if (!job) return false;
  job->stop();
  return true;
}

}  // namespace iceray::server
