// The server's narrow view of the engine: a backend turns a request's scene into a prepared run (or
// the scene's error, worded as a scene file would get it), and a run traces on the thread that calls
// trace() until it is done or told to stop, while other threads read its progress and develop
// images, the Stokes cube and the path census from the rays so far. The server knows nothing else
// of the engine, so it is tested with a small stand-in backend as well as with the real one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace iceray::server {

// Whether a run keeps its rays' Stokes vectors for the FITS cube, and by which polarisation model:
// the carried polarisation vector or the physical model (Jones vectors) of --polarisation physical.
enum class Polarisation { None, Carried, Physical };

// How an image of a run is developed: asked per request, so that the exposure, the projection and
// the view change without tracing again (the accumulator holds directions, not pixels).
struct ImageRequest {
  std::int32_t width = 640, height = 480;
  std::string projection = "equidistant";  // equidistant | gnomonic | equal-area | stereographic
  double exposure = 1.0;                    // factor on the automatic exposure
  double elevation = 0.0;                   // the view's centre, degrees (default: the sun's)
  double azimuth = 0.0;                     // degrees from the sun's azimuth
  double field = 120.0;                     // degrees across the image's height
  bool viewAtSun = true;                    // elevation not given: the sun's
  bool paths = false;                       // colour by ray path (the census's paths)
  std::vector<std::string> only;            // with paths: only these paths (census names)
  unsigned overlay = 0;                     // render::OverlayMark bits drawn over the image
  Polarisation polarisation = Polarisation::None;  // a new run's: its rays' Stokes vectors kept
  std::string title;                        // the title overlay's text: set by the run (its scene's)
};

// A scene as a request brings it: JSON with the scene file's keys, or the TOML text itself.
struct SceneSource {
  enum class Kind { Json, Toml } kind = Kind::Json;
  std::string text;
};

struct SceneError {
  std::string message;  // "key.path: what is wrong" (with LINE:COLUMN: first for TOML)
};

struct Png {
  std::vector<std::uint8_t> bytes;
};

class Run {
 public:
  virtual ~Run() = default;
  // The rays the run is to trace (the scene's, capped by the server).
  virtual std::uint64_t raysTotal() const = 0;
  // Rays traced so far; read from any thread.
  virtual std::uint64_t raysDone() const = 0;
  // Traces until all rays are done or `stop` is set (checked at least every few milliseconds).
  // Returns an error message if the run failed.
  virtual std::optional<std::string> trace(const std::atomic<bool>& stop) = 0;
  // The image of the rays so far; nullopt with *error set when the request cannot be met (an
  // image by path from a run that did not record paths, a size out of range). Any thread, any time.
  virtual std::optional<Png> image(const ImageRequest& r, std::string* error) const = 0;
  // The Stokes cube of the rays so far as a FITS file, or nullopt with *error.
  virtual std::optional<std::vector<std::uint8_t>> stokesFits(const ImageRequest& r, std::string* error) const = 0;
  // The path census so far (JSON), its `limit` most frequent paths, or nullopt with *error when
  // the backend keeps none.
  virtual std::optional<std::string> censusJson(std::size_t limit, std::string* error) const = 0;
  // The scene as a TOML file to save.
  virtual std::string sceneToml() const = 0;
  // The scene's sun elevation (degrees): the default view centre and the page's sun mark.
  virtual double sunElevation() const = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // A run of the scene with at most maxRays rays, or the scene's error. `paths`: record the rays'
  // paths for images by path; `polarisation`: keep the rays' Stokes vectors (for the FITS cube),
  // traced by that model.
  virtual std::variant<std::unique_ptr<Run>, SceneError> prepare(const SceneSource& scene, std::uint64_t maxRays,
                                                                  bool paths, Polarisation polarisation) const = 0;
  // The scene keys this backend reads, for the page's editor (JSON): "fields" of the scene's top
  // level and its tables, "population" the fields of a population; each with its dotted key, a
  // type (number, integer, string, choice, numbers), and range, step, default and choices.
  virtual std::string sceneKeys() const = 0;
  // A short name for the page and the logs ("stand-in", "engine").
  virtual std::string name() const = 0;
};

}  // namespace iceray::server
