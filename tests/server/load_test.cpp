// A bounded load test of `iceray serve`: 32 clients on loopback for ICEHALO_LOAD_SECONDS (default
// 20), each starting a run, polling it, fetching its images and census, following its events and
// stopping it; a quarter of them read their responses slowly. No request may fail (a 429 at the
// run limit is an answer, and the client waits and tries again) and the server's memory must stay
// flat: its resident size at the end within 128 MB of what it was once the server keeps as many
// finished runs as it will (every client's latest and the newest others: after each client's
// second run) and a third of the time has passed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "server/server_fixture.h"

namespace servertest {
namespace {

TEST(ServeLoad, ThirtyTwoClientsWithSlowReadersFailNoRequestAndKeepMemoryFlat) {
  const char* env = std::getenv("ICEHALO_LOAD_SECONDS");
  const double seconds = env ? std::atof(env) : 20.0;
  Server server({"--max-runs", "8", "--threads", "4"});
  ASSERT_GT(server.port(), 0);
  std::atomic<bool> done{false};
  std::atomic<long> requests{0}, failures{0}, refusals{0}, finished{0};
  std::mutex m;
  std::string firstFailure;
  auto fail = [&](int line, const httplib::Result& r) {
    if (failures.fetch_add(1) != 0) return;
    std::lock_guard lock(m);
    firstFailure = "line " + std::to_string(line) + ": " +
                   (r ? std::to_string(r->status) + " " + r->body.substr(0, 200) : "no answer: " + httplib::to_string(r.error()));
  };
  std::vector<std::thread> clients;
  for (int k = 0; k < 32; ++k) {
    clients.emplace_back([&, k] {
      const bool slow = k % 4 == 0;
      auto c = server.client();
      int n = 0;
      while (!done.load()) {
        const json scene = {{"rays", 2000000 + 100000 * k},
                            {"seed", n++},
                            {"sun", {{"elevation", 5.0 + k}}},
                            {"population", {{{"crystal", {{"ratio", 0.3 + 0.2 * (k % 8)}}},
                                             {"orientation", {{"preset", k % 2 ? "plate" : "random"}}}}}},
                            {"image", {{"paths", k % 3 == 0}}}};
        auto r = postScene(c, scene, "load-" + std::to_string(k));
        ++requests;
        if (!r) { fail(__LINE__, r); continue; }
        if (r->status == 429) {
          ++refusals;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          continue;
        }
        if (r->status != 201) { fail(__LINE__, r); continue; }
        const std::string id = json::parse(r->body)["id"];
        for (int i = 0; i < 3 && !done.load(); ++i) {
          auto s = c.Get("/api/runs/" + id);
          ++requests;
          if (!s || s->status != 200) fail(__LINE__, s);
          // A slow reader takes its image a few bytes at a time.
          auto img = c.Get("/api/runs/" + id + "/image.png?width=320&height=240", [&](const char*, std::size_t) {
            if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return true;
          });
          ++requests;
          if (!img || img->status != 200) fail(__LINE__, img);
          auto census = c.Get("/api/runs/" + id + "/paths.json?limit=20");
          ++requests;
          if (!census || census->status != 200) fail(__LINE__, census);
        }
        if (k % 8 == 1) {
          // Follows the events for a moment, then goes away without a word.
          httplib::Client ev("127.0.0.1", server.port());
          int events = 0;
          ev.Get("/api/runs/" + id + "/events", [&](const char*, std::size_t) { return ++events < 3; });
          ++requests;
        }
        auto d = c.Delete("/api/runs/" + id);
        ++requests;
        if (!d || d->status != 200) fail(__LINE__, d);
        ++finished;
      }
    });
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
  // On a loaded machine the runs take longer: wait (up to four times the test's length) until the
  // server keeps as many finished runs as it will, or the growth measured after it is the warm-up.
  while (elapsed() < seconds / 3 || (finished.load() < 2 * 32 + 8 && elapsed() < seconds * 4))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const long early = server.residentKb();
  const double warm = elapsed();
  std::this_thread::sleep_for(std::chrono::duration<double>(std::max(seconds / 3, seconds - warm)));
  const long late = server.residentKb();
  done.store(true);
  for (auto& t : clients) t.join();
  std::printf("load: %ld requests, %ld refused at the run limit, %ld failed; memory %ld kB at %.1f s -> %ld kB\n",
              requests.load(), refusals.load(), failures.load(), early, warm, late);
  EXPECT_EQ(failures.load(), 0) << "first failure at " << firstFailure;
  EXPECT_GT(requests.load(), 32 * 5);
  // The allocator's per-thread arenas fill as more of the server's threads have been busy at once:
  // a bound that such spread keeps under and that a run kept per request (megabytes of bins
  // each) would exceed within a few requests.
  EXPECT_LT(late - early, 128 * 1024);
  EXPECT_EQ(server.stop(SIGTERM, 10.0), 0);
  EXPECT_EQ(server.errorOutput(), "");
}

}  // namespace
}  // namespace servertest
