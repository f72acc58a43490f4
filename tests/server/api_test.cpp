// Black-box tests of the API of `iceray serve`: a real server on a free loopback port.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <set>

#include "server/server_fixture.h"

namespace servertest {
namespace {

json randomColumns(double sun, std::int64_t rays) {
  return {{"rays", rays},
          {"sun", {{"elevation", sun}}},
          {"light", {{"index", 1.31}}},
          {"population", {{{"crystal", {{"shape", "prism"}, {"ratio", 0.5}}}, {"orientation", {{"preset", "random"}}}}}}};
}

class Api : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new Server({"--max-rays", "200000000"}); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  static Server* server;
};
Server* Api::server = nullptr;

TEST_F(Api, ARunToDoneHasItsRingWhereTheSceneHasIt) {
  ASSERT_GT(server->port(), 0) << server->firstLine();
  auto c = server->client();
  auto r = postScene(c, randomColumns(30.0, 400000));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  const std::string id = json::parse(r->body)["id"];
  EXPECT_EQ(r->get_header_value("Location"), "/api/runs/" + id);
  const json s = waitFinished(c, id, 30.0);
  EXPECT_EQ(s["state"], "done");
  EXPECT_EQ(s["rays"], 400000);
  EXPECT_GT(s["raysPerSecond"].get<double>(), 0.0);

  // Equidistant, 100 degrees across 400 pixels: 4 pixels a degree from the sun at the centre.
  auto img = c.Get("/api/runs/" + id + "/image.png?width=400&height=400&field=100");
  ASSERT_TRUE(img);
  ASSERT_EQ(img->status, 200) << img->body;
  EXPECT_EQ(img->get_header_value("Content-Type"), "image/png");
  Rgb8 png;
  ASSERT_TRUE(decodePng(img->body, png));
  EXPECT_EQ(png.width, 400);
  EXPECT_EQ(png.height, 400);
  // The 22-degree halo: its sharp inner edge (the first circle out from 15 degrees at half the
  // brightest between 15 and 35) at the minimum deviation of the 60-degree wedge for n = 1.31,
  // 2 asin(n sin 30) - 60 = 21.84 degrees, blurred by the sun's disc of 0.5 degrees.
  double best = 0.0;
  for (double deg = 15.0; deg <= 35.0; deg += 0.25) best = std::max(best, ringMean(png, 4.0 * deg));
  double edge = 0.0;
  for (double deg = 15.0; deg <= 35.0 && edge == 0.0; deg += 0.25)
    if (ringMean(png, 4.0 * deg) > 0.5 * best) edge = deg;
  EXPECT_NEAR(edge, 21.8, 0.6);
  EXPECT_LT(ringMean(png, 4.0 * 18.0), 0.4 * best);  // the dark sky inside the ring

  // The census: the 60-degree wedge's path among the most frequent.
  const json census = getJson(c, "/api/runs/" + id + "/paths.json?limit=5");
  ASSERT_TRUE(census.is_object());
  EXPECT_EQ(census["rays"], 400000);
  ASSERT_EQ(census["paths"].size(), 5u);
  bool wedge = false;
  for (const auto& p : census["paths"]) wedge = wedge || p["path"] == "3-5";
  EXPECT_TRUE(wedge) << census.dump();

  auto toml = c.Get("/api/runs/" + id + "/scene.toml");
  ASSERT_TRUE(toml);
  EXPECT_EQ(toml->status, 200);
  EXPECT_NE(toml->body.find("[sun]\nelevation = 30.0"), std::string::npos) << toml->body;
  EXPECT_NE(toml->body.find("[[population]]"), std::string::npos);

  // The Stokes cube needs a run that keeps its rays' Stokes vectors (see below).
  auto fits = c.Get("/api/runs/" + id + "/stokes.fits?width=64&height=48");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 409);
  EXPECT_NE(fits->body.find("this run records no polarisation"), std::string::npos) << fits->body;
}

TEST_F(Api, ImagesByPathNeedARunThatRecordsThem) {
  auto c = server->client();
  json scene = randomColumns(20.0, 100000);
  auto plain = postScene(c, scene);
  ASSERT_TRUE(plain && plain->status == 201);
  scene["image"] = {{"paths", true}};
  auto withPaths = postScene(c, scene);
  ASSERT_TRUE(withPaths && withPaths->status == 201);
  const std::string a = json::parse(plain->body)["id"], b = json::parse(withPaths->body)["id"];
  waitFinished(c, a, 20.0);
  waitFinished(c, b, 20.0);
  auto refused = c.Get("/api/runs/" + a + "/image.png?paths=1");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  EXPECT_NE(refused->body.find("records no paths"), std::string::npos);
  auto all = c.Get("/api/runs/" + b + "/image.png?paths=1&width=200&height=200");
  auto one = c.Get("/api/runs/" + b + "/image.png?paths=1&only=3-5&width=200&height=200");
  ASSERT_TRUE(all && one);
  EXPECT_EQ(all->status, 200);
  EXPECT_EQ(one->status, 200);
  EXPECT_NE(all->body, one->body);
  // Marks drawn over an image; names they do not know refused.
  auto plainImage = c.Get("/api/runs/" + b + "/image.png?width=200&height=200");
  auto marked = c.Get("/api/runs/" + b + "/image.png?width=200&height=200&overlay=grid,horizon,sun");
  auto unknown = c.Get("/api/runs/" + b + "/image.png?overlay=compass");
  ASSERT_TRUE(plainImage && marked && unknown);
  EXPECT_EQ(marked->status, 200);
  EXPECT_NE(marked->body, plainImage->body);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_NE(unknown->body.find("overlay: \\\"compass\\\" is not grid, horizon, sun, scale or title"), std::string::npos)
      << unknown->body;
}

// The scale bar and the title drawn into the PNG. Equidistant, 100 degrees across 400 pixels: 4
// pixels a degree at the centre, so the bar (the largest round span up to a third of the width)
// is 20 degrees, 80 pixels, white along row 388 from x = 10 (a dark outline around it); the title
// (the scene's) in white at the upper left, where the sky 70 degrees from the sun is dark.
TEST_F(Api, TheScaleAndTitleOverlaysAreDrawnIntoTheImage) {
  auto c = server->client();
  json scene = randomColumns(30.0, 200000);
  scene["title"] = "Random columns";
  auto r = postScene(c, scene);
  ASSERT_TRUE(r && r->status == 201);
  const std::string id = json::parse(r->body)["id"];
  waitFinished(c, id, 20.0);
  auto white = [](const Rgb8& img, int x, int y) {
    const std::uint8_t* p = &img.rgb[3 * (std::size_t(y) * std::size_t(img.width) + std::size_t(x))];
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  };
  auto titleInk = [&](const Rgb8& img) {
    int n = 0;
    for (int y = 6; y < 22; ++y)
      for (int x = 8; x < 8 + 14 * 8; ++x) n += white(img, x, y);
    return n;
  };
  Rgb8 plain, marked;
  auto a = c.Get("/api/runs/" + id + "/image.png?width=400&height=400&field=100");
  auto b = c.Get("/api/runs/" + id + "/image.png?width=400&height=400&field=100&overlay=scale,title");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b->status, 200) << b->body;
  ASSERT_TRUE(decodePng(a->body, plain));
  ASSERT_TRUE(decodePng(b->body, marked));
  for (int x = 10; x <= 90; ++x) EXPECT_TRUE(white(marked, x, 388)) << x;
  EXPECT_FALSE(white(marked, 92, 388));
  EXPECT_FALSE(white(marked, 50, 385));  // the outline above the bar
  EXPECT_GT(titleInk(marked), 60);
  EXPECT_EQ(titleInk(plain), 0);
}

// The census of a scene of several populations names in each path the populations its crystals
// came from (as the program's census does); a scene of one population names none.
TEST_F(Api, TheCensusNamesThePopulationsOfAScenesPaths) {
  auto c = server->client();
  const json pop = {{"crystal", {{"shape", "prism"}, {"ratio", 0.5}}}, {"orientation", {{"preset", "random"}}}};
  json two = randomColumns(20.0, 100000);
  two["population"] = json::array({pop, pop});
  two["population"][0]["name"] = "columns";
  two["population"][1]["name"] = "others";
  two["population"][1]["crystal"]["ratio"] = 5.0;
  struct Case {
    json scene;
    std::vector<std::string> names;  // each path ends in one of these
  };
  for (const Case& k : {Case{two, {" (columns)", " (others)"}}, Case{randomColumns(20.0, 100000), {}}}) {
    auto r = postScene(c, k.scene);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    const std::string id = json::parse(r->body)["id"];
    EXPECT_EQ(waitFinished(c, id, 30.0)["state"], "done");
    const json census = getJson(c, "/api/runs/" + id + "/paths.json?limit=20");
    ASSERT_GE(census["paths"].size(), 5u) << census.dump();
    std::set<std::string> seen;
    for (const auto& p : census["paths"]) {
      const std::string name = p["path"];
      if (k.names.empty()) {
        EXPECT_EQ(name.find('('), std::string::npos) << name;
        continue;
      }
      bool named = false;
      for (const std::string& n : k.names)
        if (name.size() > n.size() && name.compare(name.size() - n.size(), n.size(), n) == 0) named = true, seen.insert(n);
      EXPECT_TRUE(named) << name;
    }
    EXPECT_EQ(seen.size(), k.names.size()) << census.dump();
  }
}

// A FITS cube of float32 read back: its header cards (values as written, strings unquoted) and data.
struct FitsCube {
  std::map<std::string, std::string> cards;
  long width = 0, height = 0, planes = 0;
  std::vector<float> data;  // axis 1 fastest, FITS rows from the bottom
};

std::optional<FitsCube> readFitsCube(const std::string& bytes) {
  FitsCube f;
  std::size_t pos = 0;
  for (bool end = false; !end; pos += 80) {
    if (pos + 80 > bytes.size()) return std::nullopt;
    const std::string card = bytes.substr(pos, 80);
    end = card.rfind("END ", 0) == 0;
    if (card.compare(8, 2, "= ") != 0) continue;
    std::string key = card.substr(0, 8), value = card.substr(10);
    key.erase(key.find_last_not_of(' ') + 1);
    if (const std::size_t q = value.find('\''); q != std::string::npos && value.find_first_not_of(' ') == q) {
      value = value.substr(q + 1, value.find('\'', q + 1) - q - 1);
    } else {
      value = value.substr(0, value.find('/'));
      value.erase(0, value.find_first_not_of(' '));
    }
    value.erase(value.find_last_not_of(' ') + 1);
    f.cards[key] = value;
  }
  pos = (pos + 2879) / 2880 * 2880;
  f.width = std::stol(f.cards["NAXIS1"]), f.height = std::stol(f.cards["NAXIS2"]), f.planes = std::stol(f.cards["NAXIS3"]);
  const std::size_t n = std::size_t(f.width * f.height * f.planes);
  if (f.cards["BITPIX"] != "-32" || bytes.size() < pos + 4 * n) return std::nullopt;
  f.data.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + pos + 4 * i);
    const std::uint32_t u = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    std::memcpy(&f.data[i], &u, 4);
  }
  return f;
}

// Means over the pixels [lo, hi) degrees from the image's centre (the sun; `perDegree` pixels a
// degree) of I, and of Q and U turned into the radial frame around the sun (Qr > 0: vibrating
// radially, towards the sun), as the program's polarisation test measures its cube.
struct Annulus {
  double I = 0, Qr = 0, Ur = 0;
};

Annulus annulus(const FitsCube& f, double perDegree, double lo, double hi) {
  const std::size_t plane = std::size_t(f.width * f.height);
  Annulus a;
  long pixels = 0;
  for (long j = 0; j < f.height; ++j) {
    for (long i = 0; i < f.width; ++i) {
      const double x = double(i) + 0.5 - 0.5 * double(f.width), y = double(j) + 0.5 - 0.5 * double(f.height);  // y up
      const double r = std::hypot(x, y) / perDegree;
      if (r < lo || r >= hi) continue;
      const std::size_t k = std::size_t(j * f.width + i);
      const double psi = std::atan2(-x, y);  // counter-clockwise from the image's vertical
      const double q = f.data[plane + k], u = f.data[2 * plane + k];
      a.I += f.data[k];
      a.Qr += q * std::cos(2 * psi) + u * std::sin(2 * psi);
      a.Ur += -q * std::sin(2 * psi) + u * std::cos(2 * psi);
      ++pixels;
    }
  }
  a.I /= double(pixels), a.Qr /= double(pixels), a.Ur /= double(pixels);
  return a;
}

// The Stokes cube of a run of random columns: the program's layout and keywords, and the 22 degree
// halo's inner edge (the 60 degree prism's minimum deviation, 21.84 degrees for n = 1.31) polarised
// radially by the closed-form degree of that prism, (Tp^2 - Ts^2) / (Tp^2 + Ts^2) = 3.65 %, with
// the physical model; about half that with the carried polarisation vector. The halo's own degree:
// the annulus [D, D + 0.5) less the light just inside the edge. 4 million rays: the estimate
// scatters by about 0.25 % (the program's test has the same tolerances); 3.49 % and 1.74 % seen.
TEST_F(Api, TheStokesCubeShowsTheRadialPolarisationOfThe22DegreeHalo) {
  auto c = server->client();
  const double n = 1.31, apex = std::numbers::pi / 3;
  const double D = (2 * std::asin(n * std::sin(apex / 2)) - apex) * 180.0 / std::numbers::pi;
  const double ci = std::cos(std::asin(n * std::sin(apex / 2))), ct = std::cos(apex / 2);
  const double rs = (ci - n * ct) / (ci + n * ct), rp = (n * ci - ct) / (n * ci + ct);
  const double Ts = 1 - rs * rs, Tp = 1 - rp * rp, degree = (Tp * Tp - Ts * Ts) / (Tp * Tp + Ts * Ts);
  EXPECT_NEAR(degree, 0.0365, 0.0005);
  struct Case {
    const char* model;
    double factor, tolerance;
  };
  for (const Case& k : {Case{"physical", 1.0, 0.008}, Case{"carried", 0.5, 0.006}}) {
    SCOPED_TRACE(k.model);
    json scene = randomColumns(30.0, 4000000);
    scene["image"] = {{"polarisation", k.model}};
    auto r = postScene(c, scene);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    const std::string id = json::parse(r->body)["id"];
    EXPECT_EQ(waitFinished(c, id, 60.0)["state"], "done");
    // Equidistant, 100 degrees across 400 pixels: 4 pixels a degree around the sun at the centre.
    auto fits = c.Get("/api/runs/" + id + "/stokes.fits?width=400&height=400&field=100");
    ASSERT_TRUE(fits);
    ASSERT_EQ(fits->status, 200) << fits->body;
    auto f = readFitsCube(fits->body);
    ASSERT_TRUE(f);
    EXPECT_EQ(fits->body.rfind("SIMPLE  =", 0), 0u);
    EXPECT_EQ(fits->body.size() % 2880, 0u);
    EXPECT_EQ(f->width, 400);
    EXPECT_EQ(f->height, 400);
    EXPECT_EQ(f->planes, 4);
    EXPECT_EQ(f->cards["CTYPE3"], "STOKES");
    EXPECT_EQ(f->cards["CTYPE1"], "ALON-ARC");
    EXPECT_EQ(f->cards["BUNIT"], "ct/sr");
    EXPECT_EQ(f->cards["POLMODEL"], k.model);
    EXPECT_EQ(f->cards["NRAYS"], "4000000");
    const Annulus edge = annulus(*f, 4.0, D, D + 0.5), inside = annulus(*f, 4.0, D - 1.2, D - 0.4);
    EXPECT_NEAR((edge.Qr - inside.Qr) / (edge.I - inside.I), k.factor * degree, k.tolerance);
    EXPECT_NEAR(edge.Ur / edge.I, 0.0, 0.003);  // radial, not oblique
  }
}

// A spectral scene's image in colour, as the program's --spectral image: the 22 degree halo's inner
// edge red (the red light's smaller index turns it least: 21.7 degrees at 656 nm, blue light's edge
// lies outside, 22.3 degrees at 450 nm; the sun's disc blurs both by 0.25), the sky inside it dark;
// one index gives grey. Means of red and blue over the ring [21.3, 21.9) degrees around the sun
// (4 pixels a degree): 4 million rays put thousands into it, the channels' noise is far below the
// 20 % asked for.
TEST_F(Api, ASpectralSceneIsDevelopedInColour) {
  auto c = server->client();
  struct Case {
    const char* name;
    json light;
    bool coloured;
  };
  for (const Case& k : {Case{"solar", {{"spectrum", "solar"}}, true}, Case{"one index", {{"index", 1.31}}, false}}) {
    SCOPED_TRACE(k.name);
    json scene = randomColumns(30.0, 4000000);
    scene["light"] = k.light;
    auto r = postScene(c, scene);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    const std::string id = json::parse(r->body)["id"];
    EXPECT_EQ(waitFinished(c, id, 60.0)["state"], "done");
    auto img = c.Get("/api/runs/" + id + "/image.png?width=400&height=400&field=100");
    ASSERT_TRUE(img);
    ASSERT_EQ(img->status, 200) << img->body;
    Rgb8 png;
    ASSERT_TRUE(decodePng(img->body, png));
    double red = 0, blue = 0;
    long grey = 0, lit = 0, pixels = 0;
    for (int y = 0; y < png.height; ++y) {
      for (int x = 0; x < png.width; ++x) {
        const double d = std::hypot(x + 0.5 - 200.0, y + 0.5 - 200.0) / 4.0;
        if (d < 21.3 || d >= 21.9) continue;
        const std::uint8_t* p = &png.rgb[3 * (std::size_t(y) * std::size_t(png.width) + std::size_t(x))];
        red += p[0], blue += p[2];
        ++pixels;
        lit += p[0] + p[1] + p[2] > 0;
        grey += p[0] == p[1] && p[1] == p[2];
      }
    }
    EXPECT_GT(lit, 500);
    if (k.coloured) {
      EXPECT_GT(red, 1.2 * blue) << "red " << red << " blue " << blue;
    } else {
      EXPECT_EQ(grey, pixels);  // every pixel grey
    }
  }
}

TEST_F(Api, BadScenesAreRefusedWithTheirKeyPath) {
  struct Case {
    std::string body, type, start;
    int status = 400;
  };
  // The scene reader's own messages, as a scene file named "scene" gets them (JSON has no lines).
  const Case cases[] = {
      {R"({"sun": {"elevation": 95}, "population": [{}]})", "application/json", "scene: sun.elevation: 95 must lie within -90 ... 90"},
      {R"({"sun": {"elevaton": 20}, "population": [{}]})", "application/json",
       "scene: sun.elevaton: unknown key; did you mean elevation? (allowed here: elevation diameter)"},
      {R"({"sun": {"elevation": 20}, "population": [{"crystal": {"ratio": -1}}]})", "application/json",
       "scene: population.crystal.ratio: -1 must lie within"},
      {R"({"sun": {"elevation": 20}, "population": [{}, {"orientation": {"preset": "sideways"}}]})", "application/json",
       "scene: population.orientation.preset: \"sideways\" is not one of"},
      {R"({"sun": {"elevation": 20}, "population": [{"weight": 0}]})", "application/json", "scene: population.weight: the weights sum to zero"},
      {R"({"sun": {"elevation": "high"}, "population": [{}]})", "application/json", "scene: sun.elevation: a number is needed"},
      {R"({"sun": {"elevation": 20}})", "application/json", "scene: population: missing"},
      {R"({"sun": {"elevation": 20}, "rays": 300000000, "population": [{}]})", "application/json", "scene: rays: from 1 to 200000000"},
      {"[sun]\nelevation = 20\n[[population]]\nweight = -1\n", "application/toml", "scene:4:10: population.weight: "},
      {R"({"population": [{}], "image": {"width": "wide"}})", "application/json", "image.width: a number expected"},
      {R"({"population": [{}], "image": {"colour": 1}})", "application/json", "image.colour: unknown setting"},
      {R"({"sun": )", "application/json", "scene: not JSON"},
      {R"(rays = 1000)", "text/plain", "a scene as application/json or application/toml", 415},
  };
  auto c = server->client();
  for (const Case& k : cases) {
    auto r = c.Post("/api/runs", k.body, k.type);
    ASSERT_TRUE(r) << k.body;
    EXPECT_EQ(r->status, k.status) << k.body;
    const json e = json::parse(r->body, nullptr, false);
    ASSERT_TRUE(e.is_object()) << r->body;
    EXPECT_EQ(e["error"].get<std::string>().rfind(k.start, 0), 0u) << k.body << " -> " << e["error"];
  }
}

TEST_F(Api, DeleteStopsALongRunWithinASecond) {
  auto c = server->client();
  auto r = postScene(c, randomColumns(20.0, 150000000));
  ASSERT_TRUE(r && r->status == 201);
  const std::string id = json::parse(r->body)["id"];
  for (int i = 0; i < 500 && getJson(c, "/api/runs/" + id)["rays"] == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto t0 = std::chrono::steady_clock::now();
  auto d = c.Delete("/api/runs/" + id);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->status, 200);
  const json s = waitFinished(c, id, 1.0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(s["state"], "stopped");
  EXPECT_LT(took, 1.0);
  EXPECT_LT(s["rays"].get<std::uint64_t>(), 150000000u);
  // Its outputs stay readable.
  auto img = c.Get("/api/runs/" + id + "/image.png?width=64&height=64");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->status, 200);
}

TEST_F(Api, ANewRunOfAClientStopsItsPreviousOne) {
  auto c = server->client();
  auto first = postScene(c, randomColumns(20.0, 150000000), "tab-1");
  auto other = postScene(c, randomColumns(20.0, 150000000), "tab-2");
  auto second = postScene(c, randomColumns(25.0, 1000), "tab-1");
  ASSERT_TRUE(first && other && second);
  ASSERT_EQ(first->status, 201);
  ASSERT_EQ(second->status, 201);
  const std::string a = json::parse(first->body)["id"], b = json::parse(other->body)["id"];
  EXPECT_EQ(waitFinished(c, a, 2.0)["state"], "stopped");
  EXPECT_EQ(getJson(c, "/api/runs/" + b)["state"] == "stopped", false);
  c.Delete("/api/runs/" + b);
  EXPECT_EQ(waitFinished(c, b, 2.0)["state"], "stopped");
}

TEST_F(Api, EventsComeAtMostFourTimesASecondAndEndWithTheRun) {
  auto c = server->client();
  auto r = postScene(c, randomColumns(20.0, 150000000));
  ASSERT_TRUE(r && r->status == 201);
  const std::string id = json::parse(r->body)["id"];
  std::vector<std::chrono::steady_clock::time_point> times;
  std::string text;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    auto c2 = server->client();
    c2.Delete("/api/runs/" + id);
  });
  auto ev = c.Get("/api/runs/" + id + "/events", [&](const char* data, std::size_t n) {
    text.append(data, n);
    times.push_back(std::chrono::steady_clock::now());
    return true;
  });
  stopper.join();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->get_header_value("Content-Type"), "text/event-stream");
  std::size_t progress = 0, at = 0;
  while ((at = text.find("event: progress\n", at)) != std::string::npos) ++progress, ++at;
  EXPECT_GE(progress, 4u);
  EXPECT_LE(progress, 8u);  // 1.6 s at 4 a second, and the first at once
  EXPECT_NE(text.find("event: end\ndata: {"), std::string::npos);
  EXPECT_NE(text.find("\"state\":\"stopped\""), std::string::npos);
  EXPECT_NE(text.find("\"image\":true"), std::string::npos);
  for (std::size_t i = 2; i < times.size(); ++i)
    EXPECT_GT(std::chrono::duration<double>(times[i] - times[i - 1]).count(), 0.2);
}

TEST_F(Api, UnknownPathsAre404AndNoPathReachesTheFileSystem) {
  auto c = server->client();
  struct Case {
    std::string path;
    int status;
  };
  const Case cases[] = {{"/", 200},
                        {"/index.html", 200},
                        {"/main.js", 200},
                        {"/api", 200},
                        {"/nothing.html", 404},
                        {"/api/nothing", 404},
                        {"/api/runs/r999999", 404},
                        {"/api/runs/r999999/image.png", 404},
                        {"/../../../../etc/passwd", 404},
                        {"/%2e%2e/%2e%2e/etc/passwd", 404},
                        {"/web/index.html", 404},
                        {"/CMakeLists.txt", 404}};
  for (const Case& k : cases) {
    auto r = c.Get(k.path);
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, k.status) << k.path;
  }
  auto page = c.Get("/");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<script type=\"module\" src=\"main.js\">"), std::string::npos);
  // Methods the API does not know.
  auto put = c.Put("/api/runs", "{}", "application/json");
  ASSERT_TRUE(put);
  EXPECT_GE(put->status, 400);
}

TEST_F(Api, ConcurrentClientsEachGetTheirRun) {
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int k = 0; k < 4; ++k) {
    clients.emplace_back([&, k] {
      auto c = server->client();
      auto r = postScene(c, randomColumns(10.0 + 10.0 * k, 200000), "client-" + std::to_string(k));
      if (!r || r->status != 201) return void(++failures);
      const std::string id = json::parse(r->body)["id"];
      for (int i = 0; i < 5; ++i) {
        auto img = c.Get("/api/runs/" + id + "/image.png?width=128&height=96");
        if (!img || img->status != 200) ++failures;
      }
      const json s = waitFinished(c, id, 30.0);
      if (s["state"] != "done" || s["sunElevation"] != 10.0 + 10.0 * k) ++failures;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(ApiLimits, RunsBeyondTheLimitAre429AndBodiesAreBounded) {
  Server server({"--max-runs", "2"});
  ASSERT_GT(server.port(), 0);
  auto c = server.client();
  auto a = postScene(c, randomColumns(20.0, 100000000), "a");
  auto b = postScene(c, randomColumns(20.0, 100000000), "b");
  auto refused = postScene(c, randomColumns(20.0, 1000), "c");
  ASSERT_TRUE(a && b && refused);
  EXPECT_EQ(a->status, 201);
  EXPECT_EQ(b->status, 201);
  EXPECT_EQ(refused->status, 429);
  EXPECT_NE(refused->body.find("at most 2 runs at once"), std::string::npos);
  const json info = getJson(c, "/api");
  EXPECT_EQ(info["maxRuns"], 2);
  const std::string big(info["maxBody"].get<std::size_t>() + 1, ' ');
  auto tooBig = c.Post("/api/runs", big, "application/json");
  ASSERT_TRUE(tooBig);
  EXPECT_EQ(tooBig->status, 413);
  // A client's own new run replaces its running one even at the limit.
  auto again = postScene(c, randomColumns(20.0, 1000), "a");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 201);
}

TEST(ApiLife, SigintEndsTheServerCleanlyAndListenSaysWhereItIs) {
  Server server;
  EXPECT_NE(server.firstLine().find("iceray serve: open http://127.0.0.1:"), std::string::npos);
  auto c = server.client();
  auto r = postScene(c, randomColumns(20.0, 90000000));
  ASSERT_TRUE(r && r->status == 201);
  // A page's connections stay open: an event stream and an idle one (c's).
  std::atomic<int> events{0};
  std::thread follower([&] {
    httplib::Client ev("127.0.0.1", server.port());
    ev.Get("/api/runs/r1/events", [&](const char*, std::size_t) { return ++events, true; });
  });
  while (events.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(server.stop(SIGINT, 3.0), 0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.5);
  follower.join();
  EXPECT_NE(server.restOfOutput().find("iceray serve: stopped"), std::string::npos);
  EXPECT_EQ(server.errorOutput(), "");
}

TEST(ApiLife, AnAddressBeyondLoopbackIsWarnedOf) {
  Server server({"--listen", "0.0.0.0:0"});
  ASSERT_GT(server.port(), -2);
  EXPECT_EQ(server.stop(SIGTERM, 3.0), 0);
  EXPECT_NE(server.errorOutput().find("not loopback: anyone who can reach this address can use this machine's cores"),
            std::string::npos)
      << server.errorOutput();
}

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

TEST(ApiLife, SaveWritesEachFinishedRunUnderItsIdAndNothingElse) {
  char tmpl[] = "/tmp/iceray-save-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  {
    Server server({"--save", dir});
    auto c = server.client();
    auto r = postScene(c, json{{"rays", 20000}, {"sun", {{"elevation", 20}}}, {"population", {json::object()}}});
    ASSERT_TRUE(r && r->status == 201);
    const std::string id = json::parse(r->body)["id"];
    EXPECT_EQ(waitFinished(c, id, 10.0)["state"], "done");
    // A request's path never names a file: this one is only a 404.
    auto evil = c.Get("/api/runs/" + id + "/..%2F..%2Fetc%2Fpasswd");
    ASSERT_TRUE(evil);
    EXPECT_EQ(evil->status, 404);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.stop(), 0);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{id + ".png", id + ".toml"}));
    std::ifstream toml(dir + "/" + id + ".toml");
    std::string text((std::istreambuf_iterator<char>(toml)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[sun]\nelevation = 20"), std::string::npos) << text;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace servertest

namespace servertest {
namespace {

// The stand-in tracer behind the same API: its own scene keys, the same runs, images and census.
TEST(ApiStandIn, RunsAJsonSceneToItsRing) {
  Server server({"--backend", "stand-in"});
  ASSERT_GT(server.port(), 0);
  auto c = server.client();
  EXPECT_EQ(getJson(c, "/api")["backend"], "stand-in");
  auto r = postScene(c, json{{"rays", 200000}, {"sun", {{"elevation", 30}}}, {"population", {{{"crystal", {{"ratio", 0.5}}}}}}});
  ASSERT_TRUE(r && r->status == 201) << (r ? r->body : "");
  const std::string id = json::parse(r->body)["id"];
  EXPECT_EQ(waitFinished(c, id, 20.0)["state"], "done");
  auto img = c.Get("/api/runs/" + id + "/image.png?width=400&height=400&field=100");
  ASSERT_TRUE(img && img->status == 200);
  Rgb8 png;
  ASSERT_TRUE(decodePng(img->body, png));
  double best = 0.0;
  for (double deg = 15.0; deg <= 35.0; deg += 0.25) best = std::max(best, ringMean(png, 4.0 * deg));
  double edge = 0.0;
  for (double deg = 15.0; deg <= 35.0 && edge == 0.0; deg += 0.25)
    if (ringMean(png, 4.0 * deg) > 0.5 * best) edge = deg;
  EXPECT_NEAR(edge, 21.8, 0.8);
  auto bad = postScene(c, json{{"population", {{{"crystal", {{"shape", "pyramid"}}}}}}});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_NE(bad->body.find("population[0].crystal.shape"), std::string::npos) << bad->body;
}

}  // namespace
}  // namespace servertest
