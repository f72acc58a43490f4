// Font files: FON files written by our writer are read back by FreeType strike for strike and
// glyph for glyph; selection by option text (typeface, height, best fit); the shipped helvb.fon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/fonts.h"
#include "platform/winfon.h"

namespace platform {
namespace {

// The process id in the name keeps test programs that run at the same time from overwriting each
// other's files. Within one process the name alone must be unique.
std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("icehalo-" + std::to_string(::getpid()) + "-" + name)).string();
}

// A strike whose glyph for code c is (c % 5) + 2 pixels wide with a recognisable pattern: pixel
// (x, y) is ink when (x + y + c) % 3 == 0.
FntStrike patternStrike(int height) {
  FntStrike s;
  s.pixelHeight = height;
  s.ascent = height - 2;
  s.internalLeading = 1;
  for (int c = s.firstChar; c <= s.lastChar; ++c) {
    FntGlyph g;
    // 'A' is 65, so it is 65 % 5 + 2 = 2 pixels wide. The pixels go in row by row from the top,
    // each row from the left.
    g.width = c % 5 + 2;
    if (c == 'W') g.width = 19;  // more than two bitmap columns
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < g.width; ++x) g.pixels.push_back((x + y + c) % 3 == 0);
    s.glyphs.push_back(g);
  }
  return s;
}

std::string writeFamily(const std::string& name, const std::string& face, std::initializer_list<int> heights) {
  FontFamily f;
  f.faceName = face;
  f.moduleName = "TEST";
  f.copyright = "test font";
  f.weight = 700;
  for (int h : heights) f.strikes.push_back(patternStrike(h));
  const std::string path = tempPath(name);
  // EXPECT and not ASSERT, because ASSERT returns from the function without a value and this one
  // has to return a path.
  EXPECT_TRUE(writeFile(path, buildFon(f)));
  return path;
}

// Keeps the paths of the files a test writes and removes them in TearDown, which also runs when an
// ASSERT has ended the test early. Files written without family() have to be added to paths_ by
// hand.
class FontFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& p : paths_) std::filesystem::remove(p);
  }
  std::string family(const std::string& name, const std::string& face, std::initializer_list<int> heights) {
    paths_.push_back(writeFamily(name, face, heights));
    return paths_.back();
  }
  std::vector<std::string> paths_;
};

TEST_F(FontFiles, FreeTypeReadsEveryStrikeOfAWrittenFon) {
  const std::string path = family("t.fon", "Tst", {10, 14, 21});
  const auto strikes = listStrikes(path);
  ASSERT_EQ(strikes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(strikes[i].family, "Tst");
    // The strikes come back in the order they were written, and faceIndex is that position within
    // the file.
    EXPECT_EQ(strikes[i].faceIndex, static_cast<int>(i));
  }
  EXPECT_EQ(strikes[0].height, 10);
  EXPECT_EQ(strikes[1].height, 14);
  EXPECT_EQ(strikes[2].height, 21);
}

TEST_F(FontFiles, GlyphsComeBackPixelForPixel) {
  FontRegistry reg;
  ASSERT_TRUE(reg.registerFile(family("g.fon", "Tst", {13})));
  ASSERT_TRUE(reg.select("t'tst'h13"));
  const BitmapFont* font = reg.current();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->height(), 13);
  EXPECT_EQ(font->ascent(), 11);
  Framebuffer fb;
  ASSERT_TRUE(fb.setMode(VideoMode::Vga16));
  fb.setColour(6);
  for (const int c : {int{'A'}, int{'W'}, int{'q'}, 0xE4}) {
    fb.clear();
    const int width = c == 'W' ? 19 : c % 5 + 2;
    EXPECT_EQ(font->advance(static_cast<unsigned char>(c)), width);
    EXPECT_EQ(font->draw(fb, 50, 60, std::string(1, static_cast<char>(c))), 50 + width);
    // The scan goes one pixel beyond the cell on each side, so ink that spills out of it is
    // noticed as well. Row 60 is the top of the cell, not the baseline.
    for (int y = -1; y <= 13; ++y)
      for (int x = -1; x <= width; ++x) {
        const bool inside = x >= 0 && x < width && y >= 0 && y < 13;
        const bool ink = inside && (x + y + c) % 3 == 0;
        EXPECT_EQ(fb.pixel(50 + x, 60 + y), ink ? 6 : 0) << c << " at " << x << "," << y;
      }
  }
  EXPECT_EQ(font->width("AW"), ('A' % 5 + 2) + 19);
}

TEST_F(FontFiles, SelectionByTypefaceHeightAndBestFit) {
  FontRegistry reg;
  ASSERT_TRUE(reg.registerFile(family("s.fon", "Helv", {10, 14, 20})));
  struct Case {
    const char* options;
    int height;  // 0: not selectable
  };
  // With b the nearest height wins: from 10, 14 and 20, 13 gives 14, 99 gives 20, and 12, equally
  // far from 10 and 14, gives the smaller. Without b the height must match exactly. A typeface
  // that is named must match either way, though not in letter case. A missing, zero, negative or
  // malformed height, a stray letter at the end or an open quote selects nothing.
  for (const Case& c : {Case{"t'helv'h14b", 14}, Case{"t'HELV'h14", 14}, Case{"t'helv'h12b", 10}, Case{"t'helv'h13b", 14},
                        Case{"t'helv'h 8b", 10}, Case{"t'helv'h99b", 20}, Case{"h20", 20}, Case{"t'helv'h12", 0},
                        Case{"t'tms rmn'h14b", 0}, Case{"t'helv'h**b", 0}, Case{"t'helv'h 0b", 0}, Case{"t'helv'b", 0},
                        Case{"t'helv'h-5b", 0}, Case{"t'helv'h14bz", 0}, Case{"t'helvh14b", 0}}) {
    // Each case gets a new registry, since a failed selection keeps the earlier font and the cases
    // would otherwise affect each other.
    FontRegistry fresh;
    ASSERT_TRUE(fresh.registerFile(paths_.back()));
    const bool ok = fresh.select(c.options);
    EXPECT_EQ(ok, c.height != 0) << c.options;
    if (ok) {
      EXPECT_EQ(fresh.current()->height(), c.height) << c.options;
    }
  }
}

TEST_F(FontFiles, AFailedSelectionKeepsTheFontThatWasSelected) {
  FontRegistry reg;
  ASSERT_TRUE(reg.registerFile(family("k.fon", "Helv", {10, 20})));
  ASSERT_TRUE(reg.select("t'helv'h20b"));
  EXPECT_FALSE(reg.select("t'courier'h10b"));
  ASSERT_NE(reg.current(), nullptr);
  EXPECT_EQ(reg.current()->height(), 20);
}

TEST_F(FontFiles, RegistrationsAddUpUntilReleased) {
  FontRegistry reg;
  const std::string a = family("a.fon", "Helv", {10});
  ASSERT_TRUE(reg.registerFile(a));
  // The same file counts twice, and its strike is listed twice: with b.fon that makes 1 + 1 + 1 =
  // 3.
  ASSERT_TRUE(reg.registerFile(a));
  ASSERT_TRUE(reg.registerFile(family("b.fon", "Other", {30})));
  EXPECT_EQ(reg.registrations(), 3);
  EXPECT_EQ(reg.strikes().size(), 3u);
  ASSERT_TRUE(reg.select("t'other'h30"));
  reg.releaseAll();
  EXPECT_EQ(reg.registrations(), 0);
  EXPECT_EQ(reg.current(), nullptr);
  EXPECT_FALSE(reg.select("t'other'h30"));
}

TEST_F(FontFiles, MissingOrForeignFilesDoNotRegister) {
  FontRegistry reg;
  EXPECT_FALSE(reg.registerFile(tempPath("missing.fon")));
  const std::string junk = tempPath("junk.fon");
  paths_.push_back(junk);
  ASSERT_TRUE(writeFile(junk, std::vector<std::uint8_t>(500, 0x41)));
  EXPECT_FALSE(reg.registerFile(junk));
  EXPECT_EQ(reg.registrations(), 0);
}

TEST_F(FontFiles, LargeStrikesUseTheVersion3Format) {
  FontFamily f;
  f.faceName = "Big";
  f.moduleName = "BIG";
  f.strikes.push_back(patternStrike(300));  // glyph data well past 64 KiB
  const std::vector<std::uint8_t> fnt = buildFnt(f, f.strikes[0]);
  ASSERT_GT(fnt.size(), 0x10000u);
  // The version is stored low byte first: 0x00 and 0x03 give 0x300.
  EXPECT_EQ(fnt[0] | fnt[1] << 8, 0x300);
  const std::string path = tempPath("big.fon");
  paths_.push_back(path);
  ASSERT_TRUE(writeFile(path, buildFon(f)));
  FontRegistry reg;
  ASSERT_TRUE(reg.registerFile(path));
  ASSERT_TRUE(reg.select("t'big'h300"));
  Framebuffer fb;
  ASSERT_TRUE(fb.setMode(VideoMode::Vga16));
  reg.current()->draw(fb, 0, 0, "~");
  const int width = '~' % 5 + 2;
  // Rows at the top, middle and bottom stand for the whole glyph. 15 is the drawing colour that
  // setting a mode selects.
  for (int y : {0, 1, 2, 150, 298, 299})
    for (int x = 0; x < width; ++x) EXPECT_EQ(fb.pixel(x, y), (x + y + '~') % 3 == 0 ? 15 : 0) << x << "," << y;
}

TEST(ShippedFont, HelvbHoldsHelvStrikesFrom8To40Pixels) {
  const auto strikes = listStrikes(std::string(ICEHALO_SOURCE_DIR) + "/examples/helvb.fon");
  ASSERT_EQ(strikes.size(), 33u);
  // There is one strike for each height without gaps, 40 - 8 + 1 = 33, so height h is at index h -
  // 8.
  for (int h = 8; h <= 40; ++h) {
    EXPECT_EQ(strikes[static_cast<std::size_t>(h - 8)].family, "Helv");
    EXPECT_EQ(strikes[static_cast<std::size_t>(h - 8)].height, h);
  }
  FontRegistry reg;
  ASSERT_TRUE(reg.registerFile(std::string(ICEHALO_SOURCE_DIR) + "/examples/helvb.fon"));
  for (int h : {10, 12, 15, 18, 40}) {
    ASSERT_TRUE(reg.select("t'helv'h" + std::to_string(h) + "b"));
    const BitmapFont* f = reg.current();
    EXPECT_EQ(f->height(), h);
    EXPECT_GT(f->advance('W'), f->advance('i')) << "proportional";
    EXPECT_EQ(f->advance(' '), f->width(" "));
    // A plausibility bound for the 14 characters: their average width must be below the height and
    // above 5/14 of it. For h = 10 the text must be wider than 50 and narrower than 140 pixels.
    EXPECT_GT(f->width("Punkte = 20000"), 5 * h) << h;
    EXPECT_LT(f->width("Punkte = 20000"), 14 * h) << h;
  }
}

}  // namespace
}  // namespace platform
