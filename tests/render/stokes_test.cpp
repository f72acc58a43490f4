// Polarisation images: fixed-point Stokes sums independent of the order of adding, the FITS Stokes
// cube read back through cfitsio (axes, the STOKES axis, keywords, row order), its errors, and the
// degree-of-polarisation picture with its scale bar.
#include "iceray/render/stokes.h"

#include <fitsio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using iceray::Stokes;
using iceray::render::FitsKeyword;
using iceray::render::StokesAccumulator;
using iceray::render::StokesPlanes;

// A fresh scratch directory, removed at the end of the test.
class Scratch {
 public:
  // The process id keeps test programs running at once apart, and the counter keeps the scratch
  // directories of one process apart. A directory left behind by an earlier process with the same
  // id is cleared first, so a test starts with no files.
  Scratch() {
    dir_ = fs::temp_directory_path() / ("stokes_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Scratch() { fs::remove_all(dir_); }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  // Bare file names, in whatever order the directory iterator gives, so callers compare a single
  // name, the size or emptiness. Listing the whole directory also reveals temporary files that a
  // writer left beside its result.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
};

// The same rays are summed forwards, backwards and in two merged parts, and the planes are
// compared with exact equality. Plain floating-point sums would differ in their last bits, because
// their rounding depends on the order.
TEST(StokesAccumulator, SumsDoNotDependOnTheOrder) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
  // The first member is a pixel index of the 3x2 image, row by row: column p % 3, row p / 3, so
  // index 5 is column 2, row 1.
  std::vector<std::pair<int, Stokes>> rays;
  for (int i = 0; i < 5000; ++i) {
    const float a = angle(gen), b = angle(gen);
    // Fully polarised light of intensity 1: Q² + U² + V² = cos²b (cos²a + sin²a) + sin²b = 1. The
    // three components take both signs, so the sums cancel in part and rounding would show.
    rays.push_back({i % 6, Stokes{1, std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)}});
  }
  StokesAccumulator forward(3, 2), backward(3, 2), part1(3, 2), part2(3, 2);
  for (const auto& [p, st] : rays) forward.add(p % 3, p / 3, st);
  for (auto it = rays.rbegin(); it != rays.rend(); ++it) backward.add(it->first % 3, it->first / 3, it->second);
  for (std::size_t i = 0; i < rays.size(); ++i) (i % 2 ? part1 : part2).add(rays[i].first % 3, rays[i].first / 3, rays[i].second);
  part2.merge(part1);
  const StokesPlanes a = forward.planes(), b = backward.planes(), c = part2.planes();
  EXPECT_EQ(a.Q, b.Q);
  EXPECT_EQ(a.U, b.U);
  EXPECT_EQ(a.V, b.V);
  EXPECT_EQ(a.Q, c.Q);
  EXPECT_EQ(a.I, c.I);
  // The sums themselves, to the fixed point's resolution.
  double q0 = 0;
  // Reference sum for pixel 0 in double precision. The tolerance of 1e-4 leaves about 1.2e-7 for
  // each of its 834 rays.
  for (const auto& [p, st] : rays) q0 += p == 0 ? st.Q : 0.0;
  EXPECT_NEAR(a.Q[0], q0, 1e-4);
  EXPECT_EQ(a.I[0], 834.0f);  // 5000 rays over 6 pixels: pixel 0 gets i = 0, 6, ..., 4998
  EXPECT_EQ(forward.count(0, 0), 834);
  // Scaled planes; rays outside the image are ignored.
  forward.add(-1, 0, Stokes{1, 1, 0, 0});
  // Columns run from 0 to 2, so -1 and 3 are the nearest misses on either side.
  forward.add(3, 1, Stokes{1, 1, 0, 0});
  // One factor per pixel, six for the 3x2 image; 834 * 0.5 = 417.
  const StokesPlanes s = forward.planes(std::vector<float>(6, 0.5f));
  EXPECT_FLOAT_EQ(s.I[0], 417.0f);
  EXPECT_FLOAT_EQ(s.Q[0], float(a.Q[0] * 0.5));
}

// Planes whose values tell where they came from: column 2 of row 1 holds I = 102, Q = -102, U = 1
// and V = 0.25. A swapped plane, row or column therefore shows up, and since these small values
// are exact in a float, the tests can compare with ==.
StokesPlanes testPlanes(int w, int h) {
  StokesPlanes p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      p.I.push_back(float(100 * y + x));
      p.Q.push_back(float(-(100 * y + x)));
      p.U.push_back(0.5f * float(x));
      p.V.push_back(0.25f * float(y));
    }
  return p;
}

// Uses a status of its own, because cfitsio calls do nothing once they are handed a non-zero
// status; a missing key fails here without disabling the caller's later reads.
std::string readKeyString(fitsfile* f, const char* name) {
  char value[FLEN_VALUE] = {}, comment[FLEN_COMMENT] = {};
  int status = 0;
  fits_read_key_str(f, name, value, comment, &status);
  EXPECT_EQ(status, 0) << name;
  return value;
}

TEST(StokesFits, CubeReadsBackWithItsStokesAxis) {
  Scratch dir;
  const std::string path = (dir / "halo.fits").string();
  const StokesPlanes planes = testPlanes(5, 3);
  // Text, floating-point, integer and logical values, then a text too long for one card. OBJECT
  // must stay at index 4, where the length check below looks it up.
  const std::vector<FitsKeyword> keys = {
      {"PROJ", std::string("equidistant"), "projection of the image"},
      {"VELEV", 12.5, "view elevation, degrees"},
      {"NRAY", 1000000LL, "rays traced"},
      {"BIREFR", true, "birefringent ice"},
      {"OBJECT", std::string("a rather long description of the run that does not fit into one card of "
                             "eighty characters and so continues"),
       ""},
      {"COMMENT", std::string("Written by a test."), ""},
  };
  ASSERT_EQ(iceray::render::WriteStokesFits(path, planes, keys), "");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"halo.fits"});
  EXPECT_EQ(fs::file_size(path) % 2880, 0u);

  fitsfile* f = nullptr;
  // Passed through the cfitsio calls below. A failure sticks and turns later calls into no-ops, so
  // the asserts on status further down cover the reads before them.
  int status = 0;
  ASSERT_EQ(fits_open_file(&f, path.c_str(), READONLY, &status), 0);
  int bitpix = 0, naxis = 0;
  long axes[3] = {};
  fits_get_img_param(f, 3, &bitpix, &naxis, axes, &status);
  EXPECT_EQ(bitpix, FLOAT_IMG);
  EXPECT_EQ(naxis, 3);
  EXPECT_EQ(axes[0], 5);
  EXPECT_EQ(axes[1], 3);
  EXPECT_EQ(axes[2], 4);
  EXPECT_EQ(readKeyString(f, "CTYPE3"), "STOKES");
  // With reference value, step and reference pixel all 1, planes 1 to 4 get the coordinates 1, 2,
  // 3, 4, which the FITS standard assigns to I, Q, U and V.
  for (const char* k : {"CRVAL3", "CDELT3", "CRPIX3"}) {
    double v = 0;
    fits_read_key_dbl(f, k, &v, nullptr, &status);
    EXPECT_EQ(v, 1.0) << k;
  }
  EXPECT_EQ(readKeyString(f, "PROJ"), "equidistant");
  double velev = 0;
  long long nray = 0;
  int biref = 0;
  fits_read_key_dbl(f, "VELEV", &velev, nullptr, &status);
  fits_read_key_lnglng(f, "NRAY", &nray, nullptr, &status);
  fits_read_key_log(f, "BIREFR", &biref, nullptr, &status);
  EXPECT_EQ(velev, 12.5);
  EXPECT_EQ(nray, 1000000);
  EXPECT_EQ(biref, 1);
  char* longText = nullptr;
  // Joins the continuation cards into one string that cfitsio allocates, hence the
  // fits_free_memory call after the checks.
  fits_read_key_longstr(f, "OBJECT", &longText, nullptr, &status);
  ASSERT_NE(longText, nullptr);
  EXPECT_EQ(std::string(longText).substr(0, 30), "a rather long description of t");
  EXPECT_EQ(std::string(longText).size(), keys[4].value.index() == 0 ? std::get<std::string>(keys[4].value).size() : 0);
  fits_free_memory(longText, &status);
  ASSERT_EQ(status, 0);

  // Plane p, FITS row r (from the bottom) holds image row height - r.
  std::vector<float> data(5 * 3 * 4);
  int anynull = 0;
  // Pixel numbers in cfitsio start at 1, and the read runs on through all four planes: 5 * 3 * 4 =
  // 60 values.
  fits_read_img(f, TFLOAT, 1, long(data.size()), nullptr, data.data(), &anynull, &status);
  ASSERT_EQ(status, 0);
  const std::vector<float>* plane[4] = {&planes.I, &planes.Q, &planes.U, &planes.V};
  // For example p = 1, r = 0, x = 3 compares data[18] with Q[13], which is column 3 of the image's
  // last row: -203.
  for (int p = 0; p < 4; ++p)
    for (int r = 0; r < 3; ++r)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(data[std::size_t(p * 15 + r * 5 + x)], (*plane[p])[std::size_t((2 - r) * 5 + x)]) << p << r << x;
  fits_close_file(f, &status);
}

TEST(StokesFits, ReplacesAnExistingFileWhole) {
  Scratch dir;
  const std::string path = (dir / "cube.fits").string();
  std::ofstream(path) << "old";
  ASSERT_EQ(iceray::render::WriteStokesFits(path, testPlanes(2, 2), {}), "");
  // The data are 2 * 2 * 4 floats, 64 bytes, padded to a full block of 2880; the header fits in
  // the 36 cards of one block.
  EXPECT_EQ(fs::file_size(path), 2u * 2880u);  // one header block, one data block
  EXPECT_EQ(dir.files().size(), 1u);
}

// A COMMENT card holds 72 characters: the cube's own comments fit one each, none cut mid-sentence,
// and the bytes in memory are those of the file.
TEST(StokesFits, CommentsAreWholeCards) {
  std::vector<std::uint8_t> cube;
  ASSERT_EQ(iceray::render::EncodeStokesFits(testPlanes(2, 2), {}, cube), "");
  const std::string header(cube.begin(), cube.begin() + 2880);
  std::vector<std::string> comments;
  for (std::size_t at = 0; at + 80 <= header.size(); at += 80)
    if (header.compare(at, 8, "COMMENT ") == 0) {
      std::string text = header.substr(at + 8, 72);
      // The padding blanks go; for an all-blank card the search gives npos, npos + 1 wraps to 0
      // and the text becomes empty.
      text.erase(text.find_last_not_of(' ') + 1);
      comments.push_back(text);
    }
  ASSERT_EQ(comments.size(), 5u) << "cfitsio's two lines on the format, then ours";
  comments.erase(comments.begin(), comments.begin() + 2);
  EXPECT_EQ(comments, (std::vector<std::string>{"Q and U refer to the image's vertical (axis 2); their angles run",
                                                "counter-clockwise as seen on the image. V > 0: the field turns",
                                                "counter-clockwise on the image."}));
  Scratch dir;
  const std::string path = (dir / "cube.fits").string();
  ASSERT_EQ(iceray::render::WriteStokesFits(path, testPlanes(2, 2), {}), "");
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file, std::string(cube.begin(), cube.end()));
}

TEST(StokesFits, ErrorsLeaveNothingBehind) {
  Scratch dir;
  struct Case {
    std::string path;
    StokesPlanes planes;
    std::vector<FitsKeyword> keys;
    std::string messageStart;
  } cases[] = {
      {(dir / "missing" / "x.fits").string(), testPlanes(2, 2), {}, "cannot write "},
      {(dir / "x.fits").string(), StokesPlanes{2, 2, {1, 2, 3}, {}, {}, {}}, {}, "Stokes cube: planes of 2x2"},
      {(dir / "x.fits").string(), StokesPlanes{}, {}, "Stokes cube: planes of 0x0"},
      {(dir / "x.fits").string(), testPlanes(2, 2), {{"BAD=KEY", 1.0, ""}}, "Stokes cube keyword BAD=KEY: "},
  };
  for (const Case& c : cases) {
    const std::string err = iceray::render::WriteStokesFits(c.path, c.planes, c.keys);
    EXPECT_EQ(err.substr(0, c.messageStart.size()), c.messageStart) << err;
    EXPECT_TRUE(dir.files().empty());
  }
  // An unwritable directory: the old file stays as it was.
  if (::geteuid() != 0) {
    // Root is not held back by directory permissions, so the write would succeed and the check
    // makes sense for other users only.
    const std::string path = (dir / "keep.fits").string();
    std::ofstream(path) << "old";
    // The file itself stays writable, so overwriting it in place would still work; the error
    // expected below comes from needing to create or rename an entry in the directory.
    fs::permissions(dir / "", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_NE(iceray::render::WriteStokesFits(path, testPlanes(2, 2), {}), "");
    // Restored so that the destructor can delete the contents. The check before it is an EXPECT,
    // which lets the test run on to this line even when it fails.
    fs::permissions(dir / "", fs::perms::owner_all);
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
  }
}

TEST(LinearDegreePicture, ColoursAndScaleBar) {
  std::uint8_t lo[3], hi[3], mid[3];
  iceray::render::ViridisColour(0.0f, lo);
  iceray::render::ViridisColour(1.0f, hi);
  iceray::render::ViridisColour(128.0f / 255.0f, mid);
  EXPECT_EQ((std::vector<int>{lo[0], lo[1], lo[2]}), (std::vector<int>{68, 1, 84}));
  EXPECT_EQ((std::vector<int>{hi[0], hi[1], hi[2]}), (std::vector<int>{253, 231, 37}));
  EXPECT_EQ((std::vector<int>{mid[0], mid[1], mid[2]}), (std::vector<int>{33, 145, 140}));
  // Lightness grows along the map.
  int last = -1;
  for (int k = 0; k <= 20; ++k) {
    std::uint8_t c[3];
    iceray::render::ViridisColour(k / 20.0f, c);
    // Rec. 709 luminance weights times 10000, kept as integers so that the comparison is exact.
    const int y = 2126 * c[0] + 7152 * c[1] + 722 * c[2];
    EXPECT_GT(y, last) << k;
    last = y;
  }

  // Pixels: no light, unpolarised, 10 % in Q, 20 % in U (the maximum), 40 % (saturates).
  StokesPlanes p;
  p.width = 200;
  p.height = 1;
  p.I.assign(200, 4.0f);
  p.Q.assign(200, 0.0f);
  p.U.assign(200, 0.0f);
  p.V.assign(200, 0.0f);
  // Zero intensity leaves the degree undefined; such a pixel is expected black, unlike the dark
  // purple of unpolarised light in pixel 1.
  p.I[0] = 0.0f;
  // Against I = 4 this is a degree of 0.1, half of the 0.2 maximum, so the middle colour is
  // expected; the minus sign must not matter.
  p.Q[2] = -0.4f;
  p.U[3] = 0.8f;
  p.U[4] = 1.6f;
  p.V[5] = 3.0f;  // circular polarisation does not count
  const auto img = iceray::render::LinearDegreePicture(p, 0.2f);
  ASSERT_EQ(img.width, 200);
  ASSERT_EQ(img.height, 1 + iceray::render::kScaleBarHeight);
  ASSERT_EQ(img.rgb.size(), 200u * img.height * 3);
  auto px = [&](int x, int y) {
    const std::uint8_t* q = &img.rgb[(std::size_t(y) * 200 + std::size_t(x)) * 3];
    return std::vector<int>{q[0], q[1], q[2]};
  };
  std::uint8_t half[3];
  iceray::render::ViridisColour(0.5f, half);
  EXPECT_EQ(px(0, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(px(1, 0), (std::vector<int>{68, 1, 84}));
  EXPECT_EQ(px(2, 0), (std::vector<int>{half[0], half[1], half[2]}));
  EXPECT_EQ(px(3, 0), (std::vector<int>{253, 231, 37}));
  EXPECT_EQ(px(4, 0), (std::vector<int>{253, 231, 37}));
  EXPECT_EQ(px(5, 0), (std::vector<int>{68, 1, 84}));
  // The bar's ramp runs from the map's start at 1/10 of the width to its end at 9/10.
  EXPECT_EQ(px(20, 6), (std::vector<int>{68, 1, 84}));
  // The ramp covers columns 20 to 179, 160 pixels and so 159 steps; row 6 lies inside the bar,
  // which starts below the single image row.
  EXPECT_EQ(px(179, 6), (std::vector<int>{253, 231, 37}));
  EXPECT_EQ(px(5, 6), (std::vector<int>{0, 0, 0}));
  // Ticks at 0, 5, ..., 20 % (white, to a pixel), and labels below them.
  for (int t = 0; t <= 4; ++t) {
    // For t = 1, 159 / 4 = 39.75 rounds to 40, giving column 60. The neighbouring columns are
    // accepted too, while three to the left must not be white, so a solid white line would fail.
    const int x = 20 + int(std::lround(t * 159 / 4.0));
    const std::vector<int> white{255, 255, 255};
    EXPECT_TRUE(px(x - 1, 16) == white || px(x, 16) == white || px(x + 1, 16) == white) << t;
    EXPECT_NE(px(x - 3, 16), white);
  }
  // Counts white pixels below the tick row, which shows that labels are drawn without tying the
  // test to the shapes of the digits.
  int labelPixels = 0;
  for (int y = 1 + 20; y < img.height; ++y)
    for (int x = 0; x < 200; ++x) labelPixels += px(x, y) == std::vector<int>{255, 255, 255};
  EXPECT_GT(labelPixels, 100);
}

}  // namespace
