// The graphics routines against the virtual display, through a text layer whose console is a pair
// of string streams: mode set-up and end, line styles, polylines, rectangles, centred text and its
// split, fonts and their messages, the palette routines and their stops, the console on the screen
// and the snapshots written at every pause.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "platform/charset.h"
#include "platform/framebuffer.h"
#include "platform/png.h"
#include "platform/winfon.h"

namespace graphics {
namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh empty directory (snapshots and helvb.fon live in the current one).
class GraphicsTest : public ::testing::Test {
 protected:
  // Unsets the display variables before a test enters graphics mode, then moves into a directory
  // named after the process and the test, so tests running in parallel do not see each other's
  // snapshots.
  void SetUp() override {
    ::unsetenv("DISPLAY");  // headless: no window, stdin never touched
    ::unsetenv("WAYLAND_DISPLAY");
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("icehalo-graphics-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes what an earlier run with the same process number may have left. A stale gtest-4.png,
    // for example, would break the check that no fourth snapshot exists.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Step back out before deleting, so that the process is not left with a current directory that
    // no longer exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

  // Replacing the string does not reset the stream state. Without clear() an earlier end of input
  // would make the next read fail.
  void input(const std::string& s) { in_.str(s); in_.clear(); }
  std::string output() const { return out_.str(); }

  // Enters the 640 by 480 mode and drops the reported sizes. Tests call it again inside loops to
  // get an empty screen and default drawing state for the next case.
  Graphics& start() {
    std::int32_t ixmax, iymax, ncols, nrows;
    g_.begingraphics(ixmax, iymax, ncols, nrows);
    return g_;
  }

  // Status of the ProgramExit a call ends with, -1 when it returns.
  template <typename F>
  int exitStatus(F f) {
    // Routines that stop the program throw ProgramExit, so a test can look at the status and carry
    // on in the same process.
    try {
      f();
    } catch (const textio::ProgramExit& e) {
      return e.status;
    }
    return -1;
  }

  // Counts pixels of any colour but 0. The bounds are those of begingraphics, so the count does
  // not suit the smaller screen of beginega.
  int countInk() const {
    int n = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) n += g_.pixel(x, y) > 0;
    return n;
  }

  // The order of these members matters: io_ is built on the three streams and g_ on io_. Members
  // are constructed from top to bottom and destroyed in reverse, so each outlives what refers to
  // it.
  std::istringstream in_;
  std::ostringstream out_, err_;
  textio::TextIO io_{in_, out_, err_};
  Graphics g_{io_, "gtest"};
  fs::path old_, dir_;
};

TEST_F(GraphicsTest, BegingraphicsEntersTheHighestResolutionMode) {
  std::int32_t ixmax = 0, iymax = 0, ncols = 0, nrows = 0;
  EXPECT_FALSE(g_.active());
  g_.begingraphics(ixmax, iymax, ncols, nrows);
  EXPECT_EQ(ixmax, 639);
  EXPECT_EQ(iymax, 479);
  // 80 columns of 8 pixels make 640 and 30 rows of 16 make 480, which agrees with the font height
  // and text width checked below.
  EXPECT_EQ(ncols, 80);
  EXPECT_EQ(nrows, 30);
  EXPECT_TRUE(g_.active());
  EXPECT_EQ(g_.currentcolor(), 15) << "the drawing colour graphics mode leaves current";
  EXPECT_EQ(g_.currentmask(), 0xFFFF);
  EXPECT_EQ(g_.fontheight(), 16);
  EXPECT_EQ(g_.textwidth("abc"), 24);
  EXPECT_EQ(g_.pixel(0, 0), 0);
  // Reading outside the screen gives -1, not colour 0. countInk therefore tests for values above
  // 0.
  EXPECT_EQ(g_.pixel(640, 0), -1);
}

TEST_F(GraphicsTest, NoGraphicsModeStopsTheProgram) {
  struct Case {
    bool ega;
    const char* message;
  };
  for (const Case& c : {Case{false, " error: begingraphics()"}, Case{true, " error: kein EGA-Graphikmode!!"}}) {
    out_.str("");
    // The switch belongs to the class and not to g_, so it has to be turned off again before the
    // next test. exitStatus catches the exit, which makes sure the line that does so is reached.
    platform::Framebuffer::simulateUnavailableDisplay(true);
    const int status = exitStatus([&] {
      std::int32_t a, b, cc, d;
      if (c.ega)
        g_.beginega(a, b, 0);
      else
        g_.begingraphics(a, b, cc, d);
    });
    platform::Framebuffer::simulateUnavailableDisplay(false);
    // These stops end with status 0 although they report an error, so the message is what tells
    // them from a normal end.
    EXPECT_EQ(status, 0);
    EXPECT_NE(output().find(c.message), std::string::npos) << output();
    EXPECT_FALSE(g_.active());
  }
}

TEST_F(GraphicsTest, EndgraphicsBeepsWaitsSnapshotsAndReturnsToTextMode) {
  // The pause takes the empty first line. The second is there to show that nothing beyond it is
  // consumed.
  input("\nnext\n");
  start();
  g_.pencolor(4);
  g_.drawrect(10, 10, 20, 20, 1);
  g_.endgraphics();
  EXPECT_NE(output().find('\a'), std::string::npos);
  EXPECT_FALSE(g_.active());
  EXPECT_FALSE(io_.consoleHooks().output) << "the console is no longer mirrored";
  EXPECT_FALSE(io_.consoleHooks().beforeRead);
  std::string rest;
  std::getline(in_, rest);
  EXPECT_EQ(rest, "next") << "exactly one line consumed";
  ASSERT_EQ(g_.snapshots(), 1);
  // The file name is the program name given to the constructor, a hyphen and the running number of
  // the snapshot.
  platform::RgbImage img;
  ASSERT_TRUE(platform::readPng("gtest-1.png", img));
  EXPECT_EQ(img.at(15, 15), (platform::Rgb{170, 0, 0})) << "the screen as it stood at the pause";
}

TEST_F(GraphicsTest, EndgraphicsAtTheEndOfInputGivesTheErrorReport) {
  start();
  // No input was set, so the pause in endgraphics meets the end of the input at once. This stop
  // has status 1 and reports to the error stream, unlike the palette and mode stops.
  EXPECT_EQ(exitStatus([&] { g_.endgraphics(); }), 1);
  EXPECT_NE(err_.str().find("run-time error"), std::string::npos);
}

TEST_F(GraphicsTest, EveryPauseWritesTheNextSnapshot) {
  // One line for each pause: two calls of waitclear and one of endgraphics.
  input("\n\n\n");
  start();
  g_.pencolor(2);
  g_.drawrect(0, 0, 9, 9, 1);
  g_.waitclear();
  EXPECT_TRUE(g_.active());
  EXPECT_EQ(g_.pixel(5, 5), 0) << "waitclear clears the screen";
  g_.pencolor(14);
  g_.drawrect(100, 100, 109, 109, 1);
  g_.waitclear();
  g_.endgraphics();
  EXPECT_EQ(g_.snapshots(), 3);
  platform::RgbImage one, two, three;
  ASSERT_TRUE(platform::readPng("gtest-1.png", one));
  ASSERT_TRUE(platform::readPng("gtest-2.png", two));
  ASSERT_TRUE(platform::readPng("gtest-3.png", three));
  EXPECT_FALSE(fs::exists("gtest-4.png"));
  EXPECT_EQ(one.width, 640);
  EXPECT_EQ(one.height, 480);
  EXPECT_EQ(one.at(5, 5), (platform::Rgb{0, 170, 0}));
  // The first rectangle is gone from the second picture because waitclear wiped the screen after
  // the first snapshot. The third picture is empty for the same reason.
  EXPECT_EQ(two.at(5, 5), (platform::Rgb{0, 0, 0}));
  EXPECT_EQ(two.at(105, 105), (platform::Rgb{255, 255, 85}));
  EXPECT_EQ(three.at(105, 105), (platform::Rgb{0, 0, 0}));
}

TEST_F(GraphicsTest, NoSnapshotsOutsideGraphicsMode) {
  input("1\n");
  std::int32_t v = 0;
  // The console is read without graphics mode having been entered, so the read is not a pause that
  // saves the screen.
  io_.readFree(textio::kConsole, {v});
  EXPECT_EQ(v, 1);
  EXPECT_EQ(g_.snapshots(), 0);
  EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(GraphicsTest, SnapshotWritesTheScreenAsPng) {
  start();
  g_.pencolor(9);
  g_.drawpoint(639, 479);
  g_.snapshot("shot.png");
  platform::RgbImage img;
  ASSERT_TRUE(platform::readPng("shot.png", img));
  EXPECT_EQ(img.width, 640);
  EXPECT_EQ(img.height, 480);
  EXPECT_EQ(img.at(639, 479), (platform::Rgb{85, 85, 255}));
  EXPECT_EQ(img.at(638, 479), (platform::Rgb{0, 0, 0}));
}

TEST_F(GraphicsTest, DrawpointUsesTheLow16BitsOfItsCoordinates) {
  start();
  g_.pencolor(3);
  // 65546 keeps 10 in its low 16 bits, and 196615 in the next call keeps 7, so both points land on
  // the screen.
  g_.drawpoint(65536 + 10, 5);
  g_.drawpoint(20, 65536 * 3 + 7);
  g_.drawpoint(32768 + 5, 0);  // -32763 as 16 bits: off the screen
  g_.drawpoint(-1, 0);
  EXPECT_EQ(g_.pixel(10, 5), 3);
  EXPECT_EQ(g_.pixel(20, 7), 3);
  EXPECT_EQ(countInk(), 2);
}

TEST_F(GraphicsTest, LinestyleSelectsTheMaskTable) {
  struct Case {
    std::int32_t k;
    std::uint16_t mask;
  };
  // Codes outside 1 to 6 give the solid line. 65537 shows that the code is not cut to 16 bits as
  // drawpoint's coordinates are: its low half is 1, which would select 0xFF00.
  for (const Case& c : {Case{1, 0xFF00}, Case{2, 0xF0F0}, Case{3, 0xCCCC}, Case{4, 0x8888}, Case{5, 0xEAEA}, Case{6, 0x5A5A},
                        Case{0, 0xFFFF}, Case{7, 0xFFFF}, Case{-1, 0xFFFF}, Case{65537, 0xFFFF}}) {
    start();
    g_.linestyle(c.k);
    EXPECT_EQ(g_.currentmask(), c.mask) << c.k;
    g_.drawline(100, 50, 131, 50);
    // The mask is read from its highest bit down and starts over after 16 pixels. 0x8888 thus
    // lights pixels 0, 4, 8 and so on, and 32 pixels run through it twice.
    for (int i = 0; i < 32; ++i)
      EXPECT_EQ(g_.pixel(100 + i, 50), (c.mask >> (15 - i % 16)) & 1 ? 15 : 0) << "k " << c.k << " pixel " << i;
    // A rectangle 4 wide and 3 high has 2 * (3 + 2) = 10 border pixels. The pattern runs on round
    // the corners; it does not start afresh on each side.
    g_.drawrect(200, 100, 203, 102, 2);  // outline of 10 pixels, clockwise from the upper left
    const int path[][2] = {{200, 100}, {201, 100}, {202, 100}, {203, 100}, {203, 101},
                           {203, 102}, {202, 102}, {201, 102}, {200, 102}, {200, 101}};
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(g_.pixel(path[i][0], path[i][1]), (c.mask >> (15 - i)) & 1 ? 15 : 0) << "k " << c.k << " step " << i;
    EXPECT_EQ(g_.pixel(201, 101), 0);
  }
}

TEST_F(GraphicsTest, DrawlineEndsAtItsSecondPoint) {
  start();
  g_.drawline(10, 20, 30, 25);
  EXPECT_EQ(g_.currentx(), 30);
  EXPECT_EQ(g_.currenty(), 25);
  EXPECT_EQ(g_.pixel(10, 20), 15);
  EXPECT_EQ(g_.pixel(30, 25), 15);
}

TEST_F(GraphicsTest, PolylineWithOnePointOnlyMoves) {
  start();
  const std::int32_t xs[] = {50, 60, 60}, ys[] = {40, 40, 45};
  g_.polyline(xs, ys, 1);
  EXPECT_EQ(countInk(), 0);
  EXPECT_EQ(g_.currentx(), 50);
  EXPECT_EQ(g_.currenty(), 40);
  // Moves the current point to the origin, so the call with no points can be seen to leave it
  // there. It also draws the single dot counted below.
  g_.drawline(0, 0, 0, 0);
  g_.polyline(xs, ys, 0);
  EXPECT_EQ(g_.currentx(), 0) << "no point: no move";
  g_.polyline(xs, ys, 3);
  EXPECT_EQ(countInk(), 1 + 11 + 5);  // the dot, 11 along the top, 5 more down the side
  EXPECT_EQ(g_.pixel(55, 40), 15);
  EXPECT_EQ(g_.pixel(60, 43), 15);
  EXPECT_EQ(g_.currentx(), 60);
  EXPECT_EQ(g_.currenty(), 45);
}

TEST_F(GraphicsTest, DrawrectFilledOnlyWithIfillOne) {
  for (const std::int32_t ifill : {0, 1, 2, -1}) {
    start();
    g_.pencolor(6);
    g_.linestyle(4);  // fills ignore the pattern
    // The corners are given lower right first; the result must be the same area as with upper left
    // first.
    g_.drawrect(40, 30, 20, 10, ifill);
    const bool filled = ifill == 1;
    EXPECT_EQ(g_.pixel(30, 20), filled ? 6 : 0) << ifill;
    // The upper left corner is lit even in the dotted outline, because the path starts there with
    // the highest mask bit.
    EXPECT_EQ(g_.pixel(20, 10), 6) << ifill;
    // The filled square covers columns 20 to 40 and rows 10 to 30, hence 21 * 21. Its outline has
    // 4 * 20 = 80 pixels, of which mask 0x8888 lights one in four.
    EXPECT_EQ(countInk(), filled ? 21 * 21 : 20) << ifill;  // the dotted outline: every 4th of 80
  }
}

// Draws text with drawtext on a second screen, to compare centertext with.
class Reference {
 public:
  // Has its own streams and enters graphics mode at once, so that drawing here leaves the screen
  // and console text of the fixture alone.
  Reference() {
    std::int32_t a, b, c, d;
    g.begingraphics(a, b, c, d);
  }
  std::istringstream in;
  std::ostringstream out, err;
  textio::TextIO io{in, out, err};
  Graphics g{io, "reference"};
};

// Compares colour numbers, not palette colours, over the whole 640 by 480 screen.
bool sameScreen(const Graphics& a, const Graphics& b) {
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

TEST_F(GraphicsTest, CentertextThatFitsIsCentredAndLeavesIyAlone) {
  start();
  std::int32_t iy = 100;
  g_.centertext(iy, textio::Text<200>("Halo 22"));
  EXPECT_EQ(iy, 100);
  Reference ref;
  // 7 characters of 8 pixels are 56 wide, so the text starts at (640 - 56) / 2 = 292. The blanks
  // that pad the 200-character argument do not count towards the width.
  ref.g.drawtext((640 - 7 * 8) / 2, 100, textio::Text<100>("Halo 22"));
  EXPECT_TRUE(sameScreen(g_, ref.g));
  EXPECT_GT(countInk(), 0);
}

TEST_F(GraphicsTest, CentertextTooWideSplitsAtTheFirstBlankFromTheMiddle) {
  // 100 characters of 8 pixels: 800 > 640, the middle h = 50. The split is at the first blank at
  // a position (1-based) from h to 99.
  struct Case {
    std::vector<int> blanks;
    int split;
  };
  // The cases cover a blank before the middle that is passed over, one exactly at the middle, one
  // just before it with another just after, and one at the last position searched.
  for (const Case& c : {Case{{20, 61}, 61}, Case{{50, 70}, 50}, Case{{49, 51}, 51}, Case{{10, 99}, 99}}) {
    std::string text(100, 'x');
    for (int b : c.blanks) text[static_cast<std::size_t>(b - 1)] = ' ';
    start();
    std::int32_t iy = 200;
    g_.centertext(iy, textio::Text<200>(text));
    // iy moves on by three font heights, 48 pixels, and the second line is drawn at this new
    // value.
    EXPECT_EQ(iy, 200 + 3 * 16);
    Reference ref;
    // The blank at the split belongs to neither line. With the split at 61 the first line has 60
    // characters and starts at x = 80; the second has 39 and starts at x = 164.
    const std::string first = text.substr(0, static_cast<std::size_t>(c.split - 1));
    const std::string second = text.substr(static_cast<std::size_t>(c.split));
    ref.g.drawtext((640 - static_cast<int>(first.size()) * 8) / 2, 200, textio::Text<100>(first));
    ref.g.drawtext((640 - static_cast<int>(second.size()) * 8) / 2, 248, textio::Text<100>(second));
    EXPECT_TRUE(sameScreen(g_, ref.g)) << "split at " << c.split;
  }
}

TEST_F(GraphicsTest, CentertextWithoutABlankInTheSecondHalf) {
  start();
  // The only blank lies before the middle: the first line is all but the last character, the
  // second line is empty, and iy still advances.
  std::string text = std::string(30, 'a') + ' ' + std::string(69, 'b');
  std::int32_t iy = 10;
  g_.centertext(iy, textio::Text<200>(text));
  EXPECT_EQ(iy, 58);
  Reference ref;
  // 99 characters are 792 pixels wide, so the start is (640 - 792) / 2 = -76 and the line runs off
  // both sides of the screen.
  ref.g.drawtext((640 - 99 * 8) / 2, 10, textio::Text<100>(text.substr(0, 99)));
  EXPECT_TRUE(sameScreen(g_, ref.g));
}

TEST(FontOptionText, HeightWrittenWithI2) {
  struct Case {
    std::int32_t ih;
    const char* text;
  };
  // The height gets two columns: 8 becomes a blank and the digit, while values needing three
  // characters, such as 100 or -10, become two asterisks.
  for (const Case& c : {Case{8, "t'helv'h 8b         "}, Case{12, "t'helv'h12b         "}, Case{40, "t'helv'h40b         "},
                        Case{0, "t'helv'h 0b         "}, Case{99, "t'helv'h99b         "}, Case{100, "t'helv'h**b         "},
                        Case{-5, "t'helv'h-5b         "}, Case{-10, "t'helv'h**b         "}}) {
    EXPECT_EQ(fontOptionText(c.ih), c.text) << c.ih;
    EXPECT_EQ(fontOptionText(c.ih).size(), 20u);
  }
}

TEST_F(GraphicsTest, LoadfontWithoutTheFileSaysSoAndKeepsTheBuiltinFont) {
  start();
  // The test directory is empty, so helvb.fon cannot be found. Just that message may appear, not
  // the one for a font that fails to load as well.
  g_.loadfont(18);
  EXPECT_NE(output().find(" helvb.fon nicht gefunden!"), std::string::npos) << output();
  EXPECT_EQ(output().find("spezieller"), std::string::npos);
  EXPECT_EQ(g_.fontheight(), 16);
  EXPECT_EQ(g_.textwidth("Punkte"), 48);
}

TEST_F(GraphicsTest, LoadfontSelectsTheStrikeOfTheHeight) {
  // The font file is copied in because the test runs in a directory of its own, which is where
  // loadfont looks for it.
  fs::copy_file(fs::path(ICEHALO_SOURCE_DIR) / "examples" / "helvb.fon", "helvb.fon");
  input("\n");
  start();
  for (const std::int32_t ih : {10, 12, 15, 18, 40}) {
    g_.loadfont(ih);
    EXPECT_EQ(g_.fontheight(), ih);
  }
  EXPECT_EQ(output(), "") << "no message when the font is there";
  EXPECT_GT(g_.textwidth("W"), g_.textwidth("i"));
  g_.drawtext(10, 10, textio::Text<100>("Punkte"));
  EXPECT_GT(countInk(), 100);
  // The argument is padded to 100 characters, and the 94 trailing blanks move the current point
  // too. Their width depends on the font, so it is measured.
  EXPECT_EQ(g_.currentx(), 10 + g_.textwidth("Punkte") + 94 * g_.textwidth(" ")) << "all 100 characters drawn";
  g_.loadfont(100);  // option text h**: no strike can be selected
  EXPECT_NE(output().find(" spezieller Font kann nicht geladen werden!"), std::string::npos) << output();
  EXPECT_EQ(g_.fontheight(), 40) << "the font selected before stays";
  g_.endgraphics();
  start();
  EXPECT_EQ(g_.fontheight(), 16) << "endgraphics released the fonts";
}

TEST_F(GraphicsTest, LoadfontWithAFontFileWithoutHelv) {
  platform::FontFamily other;
  other.faceName = "Courier";
  other.moduleName = "COUR";
  platform::FntStrike s;
  s.pixelHeight = 12;
  s.ascent = 10;
  // A glyph 4 pixels wide and 12 high needs 48 pixel values. The strike must have one glyph for
  // each code from firstChar to lastChar.
  for (int c = s.firstChar; c <= s.lastChar; ++c) s.glyphs.push_back({4, std::vector<std::uint8_t>(48, 1)});
  other.strikes.push_back(s);
  // The file is well formed and has a strike of the wanted height, but its face name is another.
  // Loading thus gets past the search for the file and fails at the selection.
  ASSERT_TRUE(platform::writeFile("helvb.fon", platform::buildFon(other)));
  start();
  g_.loadfont(12);
  EXPECT_NE(output().find(" spezieller Font kann nicht geladen werden!"), std::string::npos) << output();
  EXPECT_EQ(output().find("nicht gefunden"), std::string::npos);
  EXPECT_EQ(g_.fontheight(), 16);
}

TEST_F(GraphicsTest, BeginegaLoadsThePaletteTable) {
  std::int32_t ixmax = 0, iymax = 0;
  g_.beginega(ixmax, iymax, 0);
  EXPECT_EQ(ixmax, 639);
  EXPECT_EQ(iymax, 349);
  EXPECT_TRUE(g_.active());
  EXPECT_EQ(g_.currentcolor(), 1);
  EXPECT_EQ(g_.fontheight(), 14);
  // b*16*65536 + g*16*256 + r*16 of the table's levels.
  const std::uint32_t expected[10] = {0x000000, 0x303030, 0x000030, 0x002000, 0x300000,
                                      0x003030, 0x200020, 0x302000, 0x202020, 0x101010};
  // Red sits in the lowest byte and blue in the highest, so 0x003030 is red 3, green 3 and blue 0,
  // each level times 16.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(g_.palette(i), expected[i]) << i;
  EXPECT_EQ(g_.palette(12), platform::kStandardPalette[12]) << "entries 10..15 keep the standard colours";
}

TEST_F(GraphicsTest, BeginegaInvertedKeepsTheChangedTable) {
  std::int32_t ixmax, iymax;
  g_.beginega(ixmax, iymax, 1);
  EXPECT_EQ(g_.palette(0), 0x303030u);
  EXPECT_EQ(g_.palette(1), 0x000000u);
  // Asking for the normal palette does not undo an earlier inversion: entries 0 and 1 stay
  // exchanged. The order of the two calls is what this test depends on.
  g_.beginega(ixmax, iymax, 0);
  EXPECT_EQ(g_.palette(0), 0x303030u) << "the table keeps the change";
  EXPECT_EQ(g_.palette(1), 0x000000u);
  EXPECT_EQ(g_.palette(2), 0x000030u);
}

TEST_F(GraphicsTest, PalettecolorSetsAnEntry) {
  start();
  const std::int32_t irgb[3] = {1, 2, 3};
  g_.palettecolor(irgb, 15);
  // Levels 1, 2 and 3 become 0x10, 0x20 and 0x30, with blue placed highest: 0x302010.
  EXPECT_EQ(g_.palette(15), 0x302010u);
  const std::int32_t black[3] = {0, 0, 0};
  g_.palettecolor(black, 0);
  EXPECT_EQ(g_.palette(0), 0u);
}

TEST_F(GraphicsTest, PalettecolorStops) {
  struct Case {
    std::int32_t r, g, b, ic;
    const char* message;
  };
  // Levels run from 0 to 3 and entries from 0 to 15. The case with level 4 and entry 16 breaks
  // both limits and fixes the order of the checks: the level is reported first.
  for (const Case& c : {Case{4, 0, 0, 3, " Farbwert falsch!"}, Case{0, -1, 0, 3, " Farbwert falsch!"},
                        Case{0, 0, 7, 3, " Farbwert falsch!"}, Case{0, 0, 4, 16, " Farbwert falsch!"},
                        Case{3, 3, 3, 16, " Farbnummer zu gross!!"}, Case{0, 0, 0, 1000, " Farbnummer zu gross!!"}}) {
    out_.str("");
    start();
    const std::uint32_t before = g_.palette(3);
    const std::int32_t irgb[3] = {c.r, c.g, c.b};
    EXPECT_EQ(exitStatus([&] { g_.palettecolor(irgb, c.ic); }), 0);
    EXPECT_NE(output().find(c.message), std::string::npos) << output();
    // The stop comes before anything is stored, so the entry keeps its old value.
    EXPECT_EQ(g_.palette(3), before);
  }
}

// True when the screen cell (1-based row, col) shows character c as console text.
bool cellShows(const Graphics& g, int row, int col, unsigned char c) {
  // The highest bit of a character row is its leftmost pixel. Background pixels are compared as
  // well, so ink left over from other text makes the cell fail. The text has to be in colour 15 on
  // 0.
  for (int r = 0; r < 16; ++r)
    for (int b = 0; b < 8; ++b)
      if (g.pixel((col - 1) * 8 + b, (row - 1) * 16 + r) != ((platform::kCharset8x16[c][r] & (0x80 >> b)) ? 15 : 0))
        return false;
  return true;
}

// Cells after the end of s are not looked at, so further text on the same row goes unnoticed.
bool rowShows(const Graphics& g, int row, int col, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!cellShows(g, row, col + static_cast<int>(i), static_cast<unsigned char>(s[i]))) return false;
  return true;
}

TEST_F(GraphicsTest, ConsoleOutputAndEchoAppearOnTheScreen) {
  input("42\n");
  start();
  io_.writeFree(textio::kConsole, {"Hallo"});
  EXPECT_TRUE(rowShows(g_, 1, 1, "Hallo"));
  std::int32_t v = 0;
  io_.readFree(textio::kConsole, {v});
  EXPECT_EQ(v, 42);
  // The echo ends its row like a line of output, which is why the next text is expected on row 3.
  EXPECT_TRUE(rowShows(g_, 2, 1, "42")) << "the line read is echoed below the prompt";
  io_.writeFree(textio::kConsole, {"weiter"});
  EXPECT_TRUE(rowShows(g_, 3, 1, "weiter"));
  EXPECT_NE(output().find("Hallo"), std::string::npos) << "standard output still gets it";
}

TEST_F(GraphicsTest, ConsoleTextGoesToTheTextWindowAtTheTextPosition) {
  input("300 200\n");
  start();
  g_.settextwindow(3, 25, 5, 37);
  // The backslash at the end of the format suppresses the line end, so the following output or
  // echo continues on the same row.
  io_.write(textio::kConsole, textio::Format("(A\\)"), {" "});
  // Text positions count from the corner of the text window. Row 1, column 1 is row 3, column 25
  // of the screen, and two blanks later the echo begins in column 27.
  g_.settextposition(1, 1);
  io_.write(textio::kConsole, textio::Format("(A\\)"), {"  "});
  std::int32_t x = 0, y = 0;
  io_.readFree(textio::kConsole, {x, y});
  EXPECT_TRUE(rowShows(g_, 3, 27, "300 200")) << "after the two blanks written at the text position";
  // Everything outside rows 3 to 5 and columns 25 to 37 must still be blank, so neither the prompt
  // nor the echo has left the window.
  for (int row = 1; row <= 30; ++row)
    for (int col = 1; col <= 80; ++col)
      if (row < 3 || row > 5 || col < 25 || col > 37) {
        ASSERT_TRUE(cellShows(g_, row, col, ' ')) << row << "," << col;
      }
}

}  // namespace
}  // namespace graphics
