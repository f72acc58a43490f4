#include "iceray/run/parallelrun.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "iceray/run/stopflag.h"
#include "iceray/engine/blockstreams.h"
#include "iceray/run/sharedfilms.h"
#include "iceray/run/blockworker.h"

namespace iceray::run {

namespace {

// The ring of block buffers and the hand-over between the workers and the writer. Block b uses
// slot b % size; a worker may claim block b only once the writer has handed on block b - size.
class OrderedBlocks {
 public:
  OrderedBlocks(std::int64_t nblocks, std::int32_t window) : nblocks_(nblocks), slots_(static_cast<std::size_t>(window)) {}

  // The next block for a worker, or -1 when there is none (all claimed, or the run is cancelled).
  std::int64_t claim() {
    std::unique_lock lk(m_);
    space_.wait(lk, [&] { return cancelled_ || next_ >= nblocks_ || next_ < written_ + window(); });
    if (cancelled_ || next_ >= nblocks_) return -1;
    return next_++;
  }
  BlockBuffer& buffer(std::int64_t b) { return slots_[slot(b)].buf; }
  void finished(std::int64_t b) {
    {
      std::lock_guard lk(m_);
      slots_[slot(b)].done = true;
    }
    done_.notify_all();
  }

  // Writer: waits for block b, calling poll() (unlocked) every 20 ms meanwhile; false when the stop
  // flag was raised before it was finished.
  template <class Poll>
  bool await(std::int64_t b, Poll poll) {
    std::unique_lock lk(m_);
    while (!slots_[slot(b)].done) {
      if (stopSignal() != 0) return false;
      lk.unlock();
      poll();
      lk.lock();
      if (slots_[slot(b)].done) break;
      done_.wait_for(lk, std::chrono::milliseconds(20));
    }
    return true;
  }
  bool isFinished(std::int64_t b) {
    std::lock_guard lk(m_);
    return slots_[slot(b)].done;
  }
  // Writer: block b is handed on; its slot is free for block b + window.
  void release(std::int64_t b) {
    {
      std::lock_guard lk(m_);
      // Block b + window starts with no published refusals, before its worker clears the buffer.
      slots_[slot(b)].buf.refusedCount.store(0, std::memory_order_relaxed);
      slots_[slot(b)].done = false;
      written_ = b + 1;
    }
    space_.notify_all();
  }
  std::int64_t window() const { return static_cast<std::int64_t>(slots_.size()); }
  void cancel() {
    {
      std::lock_guard lk(m_);
      cancelled_ = true;
      cancelFlag_.store(true, std::memory_order_relaxed);
    }
    space_.notify_all();
  }
  // Raised by cancel(); the workers poll it between rays.
  const std::atomic<bool>& cancelFlag() const { return cancelFlag_; }

 private:
  struct Slot {
    BlockBuffer buf;
    bool done = false;
  };
  std::size_t slot(std::int64_t b) const { return static_cast<std::size_t>(b % window()); }

  std::mutex m_;
  std::condition_variable space_, done_;
  const std::int64_t nblocks_;
  std::int64_t next_ = 0, written_ = 0;
  bool cancelled_ = false;
  std::atomic<bool> cancelFlag_{false};
  std::vector<Slot> slots_;
};

// Cancels the workers when the writer leaves, however it leaves (a stop or fault of a block), before
// the threads are joined.
struct CancelOnExit {
  OrderedBlocks& blocks;
  ~CancelOnExit() { blocks.cancel(); }
};

// Adds the blocks handed on whose slots no worker took again, once the workers have been joined,
// however the writer leaves.
struct AddLeftOnExit {
  OrderedBlocks& blocks;
  const SharedFilms& images;
  ~AddLeftOnExit() {
    for (std::int64_t b = 0; b < blocks.window(); ++b) images.addHandedOn(blocks.buffer(b));
  }
};

}  // namespace

bool runBlocks(const RunSpec& runSpec, const IcerayState& startState, films::FilmSet* films, BlockWriter& writer) {
  const std::int32_t nworkers = std::max<std::int32_t>(1, runSpec.threads);
  const std::int32_t nray = runSpec.nray;
  const std::int64_t nblocks = blockCount(nray);
  const auto start = std::make_unique<const IcerayState>(startState);
  OrderedBlocks blocks(nblocks, kBlocksPerWorker * nworkers);
  if (films != nullptr)
    for (std::int64_t b = 0; b < blocks.window(); ++b) blocks.buffer(b).films = films->makeBlocks();
  const SharedFilms shared{films};

  AddLeftOnExit addLeft{blocks, shared};  // destroyed after the workers are joined
  std::vector<std::jthread> workers;
  CancelOnExit guard{blocks};  // destroyed before the workers are joined
  workers.reserve(static_cast<std::size_t>(nworkers));
  for (std::int32_t i = 0; i < nworkers; ++i) {
    workers.emplace_back([&] {
      auto w = std::make_unique<Worker>();
      for (std::int64_t b; (b = blocks.claim()) >= 0;) {
        shared.addHandedOn(blocks.buffer(b));  // the slot's previous block, before it is cleared
        // A block broken off by a stop or by the writer's end is never handed on.
        if (!traceBlock(*w, *start, runSpec, b, nray, blocks.buffer(b), films, &blocks.cancelFlag())) break;
        blocks.finished(b);
      }
    });
  }

  const PolledStop polled;  // the writer polls the stop flag between blocks
  for (std::int64_t b = 0; b < nblocks; ++b) {
    BlockBuffer& buf = blocks.buffer(b);
    writer.startBlock(buf);
    auto poll = [&] { writer.poll(buf); };
    // On a stop, the blocks finished so far are handed on in order, and the run ends there.
    if (stopSignal() != 0 ? !blocks.isFinished(b) : !blocks.await(b, poll)) break;
    poll();
    if (!writer.handOn(buf)) return false;
    if (films != nullptr) films->mergeInOrder(buf.films);
    buf.handedOn = true;
    // One worker keeps its core busy; the writer has time to spare for the adds then.
    if (nworkers == 1) shared.addHandedOn(buf);
    writer.handedOn(buf);
    blocks.release(b);
  }
  return true;
}

std::int32_t usableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace iceray::run
