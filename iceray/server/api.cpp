// The routes of `iceray serve`.
#include "iceray/server/api.h"

#include "iceray/render/overlay.h"
#include "iceray/server/enginebackend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <semaphore>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace iceray::server {

// Answers the HTTP requests of the page and of API clients from a table of built-in files, a job
// table and a backend. The constructor configures the server and registers the routes; bind() must
// come before serve(), and stop() ends the listening as well as the open event streams. A POST has
// the backend prepare a run and hands it to the job table; later requests find that job by its id
// and read its progress, images, census or scene. Handlers run on several pool threads at once, so
// Impl's counters are atomic and its image cache sits behind a mutex.
struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};
// Ends with an entry whose name is null, the only bound of the loops over it. Names have no
// leading slash, as in "scenes/NAME.toml".
extern const EmbeddedFile kEmbeddedFiles[];

using nlohmann::json;

namespace {

const char* mediaType(const std::string& name) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".json", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".toml", "application/toml; charset=utf-8"}};
  // The size test comes first because the subtraction would wrap around for a name shorter than
  // the extension. Only the end of the name counts: "a.json" ends in "son", so ".js" does not take
  // it.
  for (const auto& [ext, type] : types)
    if (name.size() >= std::strlen(ext) && name.compare(name.size() - std::strlen(ext), std::string::npos, ext) == 0)
      return type;
  return "application/octet-stream";
}

void jsonReply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Gives errors one shape, {"error": message}. It returns void, so a handler can reply and leave in
// one statement.
void errorReply(httplib::Response& res, int status, const std::string& message) {
  jsonReply(res, status, {{"error", message}});
}

// The image settings of a request's query (and of a POST body's "image" table): unknown names are
// errors, so a typing slip does not go unnoticed.
std::optional<std::string> readImageRequest(const std::multimap<std::string, std::string>& params, ImageRequest& r) {
  // A multimap runs in key order, with repeated keys in their order of insertion: the last of
  // several "width" values wins, while several "only" values add up. After an error r is partly
  // filled, and the callers drop it.
  for (const auto& param : params) {
    // Named references, not a structured binding: the lambdas below capture them (C++20 compilers
    // before clang 16 refuse to capture a binding).
    const std::string& key = param.first;
    const std::string& value = param.second;
    try {
      std::size_t used = 0;
      // stoi stops at the first character it cannot use, so the count is compared with the length:
      // "12px" reads 12 with 2 of 4 characters used and is refused. An empty or too large value
      // makes stoi itself throw.
      auto whole = [&] {
        const int v = std::stoi(value, &used);
        if (used != value.size()) throw std::invalid_argument(key);
        return v;
      };
      auto real = [&] {
        const double v = std::stod(value, &used);
        if (used != value.size()) throw std::invalid_argument(key);
        return v;
      };
      // Sizes are not range-checked here; Run::image() refuses those it cannot meet. Giving an
      // elevation also clears viewAtSun, or the view would stay centred on the sun.
      if (key == "width") r.width = whole();
      else if (key == "height") r.height = whole();
      else if (key == "projection") r.projection = value;
      else if (key == "exposure") r.exposure = real();
      else if (key == "elevation") r.elevation = real(), r.viewAtSun = false;
      else if (key == "azimuth") r.azimuth = real();
      else if (key == "field") r.field = real();
      else if (key == "overlay") {
        std::string error;
        const auto marks = render::overlayMarks(value, &error);
        if (!marks) return "overlay: " + error;
        r.overlay = *marks;
      } else if (key == "n") continue;  // ignored: lets a page make successive images' URLs differ
      else if (key == "paths") r.paths = value == "1" || value == "true";
      else if (key == "polarisation") {
        // None cannot be asked for by name; it is what remains when the setting is left out.
        if (value != "physical" && value != "carried") return "polarisation: physical or carried";
        r.polarisation = value == "physical" ? Polarisation::Physical : Polarisation::Carried;
      }
      else if (key == "only") {
        // Splits at commas and skips empty parts. For "a,,b" (size 4) `at` goes 0, 2, 3, 5 and the
        // list gets "a" and "b"; the min turns a missing comma into the end of the text, after
        // which `at` passes the size and the loop ends.
        std::size_t at = 0;
        while (at <= value.size()) {
          const std::size_t comma = std::min(value.find(',', at), value.size());
          if (comma > at) r.only.push_back(value.substr(at, comma - at));
          at = comma + 1;
        }
      } else return key + ": unknown setting; allowed: width, height, projection, exposure, elevation, azimuth, field, paths, only, overlay, polarisation, n";
    } catch (const std::exception&) {
      return key + ": a number expected";
    }
  }
  // Written as the negation of the good range so that NaN, which stod accepts, is refused too: its
  // comparisons are all false.
  if (!(r.exposure > 0.0 && r.exposure < 1e6)) return "exposure: a factor above 0";
  return std::nullopt;
}

// The values are read one by one while the run may still be tracing, so they can stem from
// slightly different moments.
json runStatus(const Job& job) {
  json j = {{"id", job.id()},
            {"state", jobStateName(job.state())},
            {"rays", job.run().raysDone()},
            {"raysTotal", job.run().raysTotal()},
            {"raysPerSecond", job.raysPerSecond()},
            {"sunElevation", job.run().sunElevation()}};
  if (job.state() == JobState::Failed) j["error"] = job.error();
  return j;
}

}  // namespace

// "/" becomes "index.html", "/a.css" becomes "a.css", and a path without a slash is taken as it
// is. The match is exact against the table, and the result points into the table, so nobody has to
// free it.
std::optional<WebFile> webFile(const std::string& path) {
  const std::string name = path == "/" ? "index.html" : path.substr(path.empty() || path[0] != '/' ? 0 : 1);
  for (const EmbeddedFile* f = kEmbeddedFiles; f->name != nullptr; ++f)
    if (name == f->name) return WebFile{f->data, f->size, mediaType(name)};
  return std::nullopt;
}

struct Api::Impl {
  Impl(const Backend& b, JobTable& j, ApiLimits l) : backend(b), jobs(j), limits(l), developing(l.maxDevelopments) {}
  // Held by reference: the backend and the job table must outlive the Api.
  const Backend& backend;
  JobTable& jobs;
  const ApiLimits limits;
  httplib::Server http;
  // Set by stop() and polled by the event streams, which would otherwise hold their threads until
  // their runs end.
  std::atomic<bool> closing{false};
  std::atomic<int> streams{0};
  // 64 is the largest count the type promises to hold, so maxDevelopments must be from 1 to 64;
  // with 0 every request for a new image would wait forever.
  std::counting_semaphore<64> developing;
  // The last image of each run, for the clients that ask for the same one before new rays arrive.
  struct Cached {
    std::string key;
    std::uint64_t rays = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  };
  // Held only to look up or store an entry, not while an image is developed, so a slow development
  // does not block replies from the cache.
  std::mutex cacheMutex;
  // By job id, one entry per run: a request with other settings replaces the run's previous image.
  std::map<std::string, Cached> cache;
};

Api::Api(const Backend& backend, JobTable& jobs, ApiLimits limits) : impl_(std::make_unique<Impl>(backend, jobs, limits)) {
  auto& http = impl_->http;
  // Threads for requests and event streams; a request waits in the queue when all are busy.
  const int threads = limits.maxEventStreams + 32;
  // An event stream occupies its thread for as long as it is open. With the default 48 streams the
  // pool has 80 threads, so 32 remain for other requests even when all streams are taken. The
  // library owns the pool returned here.
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  http.set_payload_max_length(limits.maxBody);
  http.set_read_timeout(5, 0);
  http.set_write_timeout(5, 0);
  http.set_keep_alive_max_count(1000000);
  // An idle connection is closed after a second (the page opens a new one at once): the server's
  // end waits for its idle connections, so Ctrl-C ends it within about a second.
  http.set_keep_alive_timeout(1);
  // A fault in a handler is the server's: 500 with what it was, and a line on the error output.
  http.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown fault";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "iceray serve: %s %s: %s\n", req.method.c_str(), req.path.c_str(), what.c_str());
    errorReply(res, 500, "the server failed: " + what);
  });
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // The library also calls this for error statuses a handler set itself; a body means the reason
    // is already given and must stay.
    if (!res.body.empty()) return;
    const char* what = res.status == 404   ? "not found"
                       : res.status == 413 ? "request body too large"
                       : res.status == 405 ? "method not allowed"
                                           : "bad request";
    errorReply(res, res.status, what);
  });
  routes();
}

// A thread inside serve() uses Impl until it returns, so it must have ended before the Api is
// destroyed.
Api::~Api() { stop(); }

namespace {

// The library listens with a backlog of 5 connections (its compiled default): a burst of clients
// (a page opens six at once, a load test dozens) would see connections dropped and retried a second
// later. The listening socket of the port is found among the process's descriptors and given the
// system's backlog (listen again on a listening socket only sets the backlog).
void widenBacklog(int port) {
  for (int fd = 0; fd < 4096; ++fd) {
    int listening = 0;
    socklen_t len = sizeof listening;
    // Fails for closed descriptors and for those that are not sockets, which skips them along with
    // sockets that do not listen.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || listening == 0) continue;
    sockaddr_storage addr{};
    socklen_t alen = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) continue;
    // The port is stored in network byte order, hence ntohs. Other address families give -1, which
    // matches no port.
    const int bound = addr.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port)
                      : addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                                   : -1;
    if (bound == port) ::listen(fd, SOMAXCONN);
  }
}

}  // namespace

int Api::bind(const std::string& host, int port) {
  const int bound = port == 0 ? impl_->http.bind_to_any_port(host) : impl_->http.bind_to_port(host, port) ? port : -1;
  // The library already listens once bound, so the socket can be found here, before serve()
  // accepts the first client.
  if (bound > 0) widenBacklog(bound);
  return bound;
}

void Api::serve() { impl_->http.listen_after_bind(); }

void Api::stop() {
  // The flag goes first, so that streams are already leaving when the library waits for its
  // threads to finish.
  impl_->closing.store(true);
  impl_->http.stop();
}

void Api::routes() {
  // The handlers keep this reference after routes() returns. That holds because Impl owns the
  // server that stores them.
  Impl& im = *impl_;
  auto& http = im.http;

  http.Get("/api", [&im](const httplib::Request&, httplib::Response& res) {
    jsonReply(res, 200,
              {{"backend", im.backend.name()},
               {"maxRays", im.limits.maxRays},
               {"maxRuns", im.jobs.limits().maxActive},
               {"maxBody", im.limits.maxBody},
               {"activeRuns", im.jobs.active()}});
  });

  http.Get("/api/scene-keys", [&im](const httplib::Request&, httplib::Response& res) {
    res.set_content(im.backend.sceneKeys(), "application/json");
  });

  // The example scenes of examples/scenes/, built in, for the page's menu: the list, each as the
  // JSON of its keys (for the editor) and as its TOML file.
  http.Get("/api/examples", [](const httplib::Request&, httplib::Response& res) {
    json list = json::array();
    for (const EmbeddedFile* f = kEmbeddedFiles; f->name != nullptr; ++f) {
      const std::string name = f->name;
      // "scenes/" has 7 characters and ".toml" 5, so more than 12 leaves a stem of at least one.
      // "scenes/halo.toml" has 16, and substr(7, 4) gives "halo".
      if (name.rfind("scenes/", 0) == 0 && name.size() > 12 && name.compare(name.size() - 5, 5, ".toml") == 0) {
        const std::string stem = name.substr(7, name.size() - 12);
        list.push_back({{"name", stem}, {"url", "/api/examples/" + stem}, {"toml", "/" + name}});
      }
    }
    jsonReply(res, 200, list);
  });
  http.Get(R"(/api/examples/([A-Za-z0-9_\-]+))", [](const httplib::Request& req, httplib::Response& res) {
    auto f = webFile("/scenes/" + std::string(req.matches[1]) + ".toml");
    if (!f) return errorReply(res, 404, "no example " + std::string(req.matches[1]));
    try {
      res.set_content(jsonOfTomlScene(std::string(reinterpret_cast<const char*>(f->data), f->size), req.matches[1]),
                      "application/json");
    } catch (const std::exception& e) {
      // 500 and not 400: the text is built in, so a failure to convert it is not the client's
      // mistake.
      errorReply(res, 500, e.what());
    }
  });

  http.Post("/api/runs", [&im](const httplib::Request& req, httplib::Response& res) {
    SceneSource source;
    ImageRequest image;
    const std::string type = req.get_header_value("Content-Type");
    // Only the start is compared, so a type followed by "; charset=utf-8" is accepted as well.
    if (type.rfind("application/toml", 0) == 0) {
      source.kind = SceneSource::Kind::Toml;
      source.text = req.body;
      if (auto error = readImageRequest(req.params, image)) return errorReply(res, 400, "image." + *error);
    } else if (type.rfind("application/json", 0) == 0) {
      json body;
      try {
        body = json::parse(req.body);
      } catch (const json::parse_error& e) {
        return errorReply(res, 400, std::string("scene: not JSON: ") + e.what());
      }
      if (!body.is_object()) return errorReply(res, 400, "scene: a table of keys expected");
      if (auto it = body.find("image"); it != body.end()) {
        if (!it->is_object()) return errorReply(res, 400, "image: a table expected");
        // The table is rewritten as query text so that one reader checks both forms: ["a","b"]
        // becomes "a,b", true becomes "1" and 640 becomes "640". A width of 640.0 becomes "640.0"
        // and is refused as not whole.
        std::multimap<std::string, std::string> settings;
        for (const auto& [k, v] : it->items()) {
          if (k == "only" && v.is_array()) {
            std::string list;
            for (const auto& p : v) list += (list.empty() ? "" : ",") + (p.is_string() ? p.get<std::string>() : p.dump());
            settings.emplace(k, list);
          } else {
            settings.emplace(k, v.is_string() ? v.get<std::string>() : v.is_boolean() ? (v.get<bool>() ? "1" : "0") : v.dump());
          }
        }
        if (auto error = readImageRequest(settings, image)) return errorReply(res, 400, "image." + *error);
        // Taken out so that the backend sees only the scene's keys.
        body.erase(it);
      }
      source.text = body.dump();
    } else {
      return errorReply(res, 415, "a scene as application/json or application/toml");
    }
    // Of the image settings only paths and polarisation matter to a new run, since they decide
    // what is recorded while tracing. The others are checked, then dropped; each image request
    // brings its own.
    auto prepared = im.backend.prepare(source, im.limits.maxRays, image.paths, image.polarisation);
    if (auto* e = std::get_if<SceneError>(&prepared)) return errorReply(res, 400, e->message);
    auto job = im.jobs.add(req.get_header_value("X-Iceray-Client"), std::move(std::get<std::unique_ptr<Run>>(prepared)));
    if (!job)
      return errorReply(res, 429, "at most " + std::to_string(im.jobs.limits().maxActive) +
                                      " runs at once; stop one (DELETE /api/runs/ID) or wait for one to end");
    res.set_header("Location", "/api/runs/" + job->id());
    jsonReply(res, 201, {{"id", job->id()}});
  });

  // The run of a request, or a 404 reply.
  auto jobOf = [&im](const httplib::Request& req, httplib::Response& res) {
    auto job = im.jobs.find(req.matches[1]);
    if (!job) errorReply(res, 404, "no run " + std::string(req.matches[1]) + " (never started, or forgotten)");
    return job;
  };

  // jobOf is captured by copy because it is a local of routes(), which returns before any request
  // is served.
  http.Get(R"(/api/runs/([A-Za-z0-9]+))", [jobOf](const httplib::Request& req, httplib::Response& res) {
    if (auto job = jobOf(req, res)) jsonReply(res, 200, runStatus(*job));
  });

  http.Delete(R"(/api/runs/([A-Za-z0-9]+))", [jobOf](const httplib::Request& req, httplib::Response& res) {
    if (auto job = jobOf(req, res)) {
      job->stop();
      jsonReply(res, 200, runStatus(*job));
    }
  });

  http.Get(R"(/api/runs/([A-Za-z0-9]+)/(image\.png|stokes\.fits))", [&im, jobOf](const httplib::Request& req, httplib::Response& res) {
    auto job = jobOf(req, res);
    if (!job) return;
    ImageRequest r;
    if (auto error = readImageRequest(req.params, r)) return errorReply(res, 400, *error);
    const bool png = req.matches[2] == "image.png";
    // Identical requests between two states of the run share one development.
    std::string key = std::string(req.matches[2]);
    // The parameters come sorted by name, so their order in the URL does not matter:
    // width=640&field=60 and field=60&width=640 both give "image.png&field=60&width=640".
    for (const auto& [k, v] : req.params)
      if (k != "n") key += "&" + k + "=" + v;
    // Read before developing, since the run goes on meanwhile. The image may then hold more rays
    // than the count says, which at worst means developing it again; a count read afterwards could
    // mark an image lacking the last rays as current.
    const std::uint64_t rays = job->run().raysDone();
    {
      std::lock_guard lock(im.cacheMutex);
      auto it = im.cache.find(job->id());
      if (it != im.cache.end() && it->second.key == key && it->second.rays == rays) {
        res.set_header("X-Iceray-Rays", std::to_string(rays));
        res.set_content(reinterpret_cast<const char*>(it->second.bytes->data()), it->second.bytes->size(),
                        png ? "image/png" : "application/fits");
        return;
      }
    }
    std::string error;
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
    {
      im.developing.acquire();
      // Gives the slot back on leaving the block, also when developing throws; a lost slot would
      // never return.
      struct Release {
        std::counting_semaphore<64>& s;
        ~Release() { s.release(); }
      } release{im.developing};
      if (png) {
        if (auto p = job->run().image(r, &error)) bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(p->bytes));
      } else {
        if (auto f = job->run().stokesFits(r, &error)) bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(*f));
      }
    }
    // The status hangs on the wording of the backend's message: a run that did not record what is
    // asked for is a conflict (409), anything else a bad request. Changing that text in a backend
    // changes the status.
    if (!bytes) return errorReply(res, error.rfind("this run records no ", 0) == 0 ? 409 : 400, error);
    {
      std::lock_guard lock(im.cacheMutex);
      // Bounds the memory: the map reaches at most 65 entries and is then emptied whole, which
      // costs only new developments.
      if (im.cache.size() > 64) im.cache.clear();
      im.cache[job->id()] = {key, rays, bytes};
    }
    res.set_header("X-Iceray-Rays", std::to_string(rays));
    res.set_content(reinterpret_cast<const char*>(bytes->data()), bytes->size(), png ? "image/png" : "application/fits");
  });

  http.Get(R"(/api/runs/([A-Za-z0-9]+)/paths\.json)", [jobOf](const httplib::Request& req, httplib::Response& res) {
    auto job = jobOf(req, res);
    if (!job) return;
    // The most frequent paths, 100 unless ?limit=N (up to 10000) says otherwise.
    std::size_t limit = 100;
    if (req.has_param("limit")) {
      try {
        limit = std::stoul(req.get_param_value("limit"));
      } catch (const std::exception&) {
        return errorReply(res, 400, "limit: a whole number expected");
      }
      // stoul wraps "-1" round to a huge number, which the upper bound catches.
      if (limit < 1 || limit > 10000) return errorReply(res, 400, "limit: from 1 to 10000");
    }
    std::string error;
    if (auto census = job->run().censusJson(limit, &error)) return res.set_content(*census, "application/json");
    errorReply(res, 404, error);
  });

  http.Get(R"(/api/runs/([A-Za-z0-9]+)/scene\.toml)", [jobOf](const httplib::Request& req, httplib::Response& res) {
    auto job = jobOf(req, res);
    if (!job) return;
    res.set_header("Content-Disposition", "attachment; filename=\"scene.toml\"");
    res.set_content(job->run().sceneToml(), "application/toml; charset=utf-8");
  });

  http.Get(R"(/api/runs/([A-Za-z0-9]+)/events)", [&im, jobOf](const httplib::Request& req, httplib::Response& res) {
    auto job = jobOf(req, res);
    if (!job) return;
    // Counts first and checks the previous value, so two clients cannot both take the last place.
    // With a limit of 48, a previous value of 47 passes, while 48 is undone and refused.
    if (im.streams.fetch_add(1) >= im.limits.maxEventStreams) {
      im.streams.fetch_sub(1);
      return errorReply(res, 429, "at most " + std::to_string(im.limits.maxEventStreams) + " event streams at once");
    }
    res.set_header("Cache-Control", "no-cache");
    // The count of the last event, kept across calls of the provider. The all-ones start means no
    // event sent yet and differs from any real count, 0 included.
    auto lastRays = std::make_shared<std::uint64_t>(~0ull);
    // The library calls the provider again and again until it returns false or the sink is done;
    // each call waits, then sends one event.
    res.set_chunked_content_provider(
        "text/event-stream",
        [&im, job, lastRays](std::size_t, httplib::DataSink& sink) {
          // One event per interval at most; the wait is cut into slices to notice a closing server
          // or a vanished client.
          // The first event comes with the first rays (or the run's end), so that the page shows
          // an image at once.
          const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(im.limits.eventInterval);
          const bool first = *lastRays == ~0ull;
          while (std::chrono::steady_clock::now() < until) {
            if (im.closing.load() || !sink.is_writable()) return false;
            if (first && (job->run().raysDone() > 0 || job->finished())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(first ? 2 : 20));
          }
          // Read before the status: if the run ends in between, this event is still "progress" and
          // the next one is "end". The other way round, "end" could carry a count from before the
          // last rays.
          const bool ended = job->finished();
          json status = runStatus(*job);
          const std::uint64_t rays = status["rays"];
          // Tells the page whether a new image is worth fetching: true on the first event and
          // whenever the count has changed since the last one.
          status["image"] = rays != *lastRays;
          *lastRays = rays;
          // The empty line ends an event. dump() without indentation writes a single line, so one
          // "data:" field holds it all.
          const std::string event = std::string("event: ") + (ended ? "end" : "progress") + "\ndata: " + status.dump() + "\n\n";
          if (!sink.write(event.data(), event.size())) return false;
          if (ended) sink.done();
          return true;
        },
        [&im](bool) { im.streams.fetch_sub(1); });
  });

  // Everything else: the page's files, or 404. No path of a request reaches the file system.
  http.Get(R"(/(.*))", [](const httplib::Request& req, httplib::Response& res) {
    if (req.path.rfind("/api/", 0) == 0) return errorReply(res, 404, "not found: " + req.path);
    auto f = webFile(req.path);
    if (!f) return errorReply(res, 404, "not found: " + req.path);
    res.set_header("Cache-Control", "no-cache");
    res.set_content(reinterpret_cast<const char*>(f->data), f->size, f->type);
  });
}

}  // namespace iceray::server
