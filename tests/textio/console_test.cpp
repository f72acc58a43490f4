// The console: line control characters, line pending and no advance, the line end before a read,
// reading whole lines, the hooks, end of input.
#include <gtest/gtest.h>

#include <sstream>

#include "helpers.h"

namespace textio::test {
namespace {

// Checks the console unit byte for byte. Each test builds its own Console, whose string streams
// stand in for keyboard, screen and error output, then writes and reads on kConsole and compares
// the collected text. What ties the calls together is the pending line: a record goes out without
// its line end, and the next write, read, stop or note may supply it, so the order of calls
// decides the expected bytes. Run-time errors and stops leave as exceptions, which a test either
// catches as ProgramExit or lets runProgram turn into an exit status.
struct Console {
  std::istringstream in;
  std::ostringstream out, err;
  // Must stay below the streams: members are initialised in declaration order, and io is built
  // from all three.
  TextIO io{in, out, err};
  explicit Console(std::string input = "") : in(std::move(input)) {}
};

TEST(ConsoleOutput, LineControlCharacters) {
  struct Case {
    const char* record;
    const char* whenIdle;     // sent for the record when no line is pending
    const char* whenPending;  // ... when a line is pending (after a record "-x")
  };
  // The first character is taken as control and not shown. "0text" sends one line end when idle
  // and two after "-x": one closes the x line, the other leaves a blank line. "1" and "+" send the
  // same bytes in both states, and an empty record acts like a single blank.
  const Case cases[] = {
      {" text", "text", "\r\ntext"},
      {"Xtext", "text", "\r\ntext"},
      {"0text", "\r\ntext", "\r\n\r\ntext"},
      {"1text", "\r\n\f\b \rtext", "\r\n\f\b \rtext"},
      {"+text", "\rtext", "\rtext"},
      {"", "", "\r\n"},
      {" ", "", "\r\n"},
  };
  for (const auto& c : cases) {
    Console idle;
    idle.io.write(kConsole, Format("(A)"), {c.record});
    EXPECT_EQ(idle.out.str(), c.whenIdle) << c.record;
    Console pending;
    // The "-" is used up as the control character, so only "x" reaches the output, hence the
    // prefix in the expectation.
    pending.io.write(kConsole, Format("(A)"), {"-x"});
    pending.io.write(kConsole, Format("(A)"), {c.record});
    EXPECT_EQ(pending.out.str(), std::string("x") + c.whenPending) << c.record;
  }
}

TEST(ConsoleOutput, FigureMenuDialog) {
  Console c("3\n");
  // Three slashes make three empty records before the headline. The first finds no pending line
  // and sends nothing, the next two send a line end each and the headline sends the third. The 1X
  // supplies the blank that is taken as control.
  c.io.write(kConsole, Format("(///1X,A)"), {"Headline"});
  c.io.write(kConsole, Format("(/1X,A)"), {"Koch(1) Farn(2) Birke(3) Eiche(4) Kiefer(5) Test(6)?"});
  std::int32_t ifig = 0;
  c.io.readFree(kConsole, {ifig});
  EXPECT_EQ(ifig, 3);
  EXPECT_EQ(c.out.str(), "\r\n\r\n\r\nHeadline\r\n\r\nKoch(1) Farn(2) Birke(3) Eiche(4) Kiefer(5) Test(6)?\r\n");
}

TEST(ConsoleOutput, FreeFormPromptTakesAnswerOnNextLine) {
  Console c("1\n");
  c.io.writeFree(kConsole, {"raytracing analysis(0/1) ?"});
  std::int32_t ianal = 0;
  c.io.readFree(kConsole, {ianal});
  EXPECT_EQ(ianal, 1);
  EXPECT_EQ(c.out.str(), "raytracing analysis(0/1) ?\r\n");
  c.io.writeFree(kConsole, {"after"});
  EXPECT_EQ(c.out.str(), "raytracing analysis(0/1) ?\r\nafter");  // the read cleared line pending
}

// The trailing backslash leaves the line open without marking it pending, so the read adds no line
// end before taking the answer.
TEST(ConsoleOutput, BackslashKeepsTheAnswerOnTheSameLine) {
  Console c("12 34\n");
  c.io.write(kConsole, Format("(1X,A,\\)"), {"upper left edge:"});
  std::int32_t x = 0, y = 0;
  c.io.readFree(kConsole, {x, y});
  EXPECT_EQ(c.out.str(), "upper left edge:");
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 34);
}

// The blank is consumed as control and shows nothing, but its backslash keeps the line open. "0ab"
// therefore continues that line and its 0 is plain text; " next" follows an ordinary record, so
// its blank is control again.
TEST(ConsoleOutput, RecordAfterBackslashShowsItsFirstCharacter) {
  Console c;
  c.io.write(kConsole, Format("(A\\)"), {" "});
  c.io.write(kConsole, Format("(A)"), {"0ab"});
  c.io.write(kConsole, Format("(A)"), {" next"});
  EXPECT_EQ(c.out.str(), "0ab\r\nnext");
}

TEST(ConsoleOutput, OneBlankEndsThePendingLine) {
  Console c;
  c.io.writeFree(kConsole, {"Main - no intersection"});
  // Ends the first line and is itself left pending as an empty line, so the next write sends a
  // second line end and a blank line appears.
  c.io.write(kConsole, Format("(A)"), {" "});
  c.io.writeFree(kConsole, {"Main-Firstcut"});
  EXPECT_EQ(c.out.str(), "Main - no intersection\r\n\r\nMain-Firstcut");
}

TEST(ConsoleInput, LinesEmptyLinesAndCarriageReturns) {
  Console c("\r\n\n 5\r\n\nrest\n");
  std::int32_t a = 0;
  c.io.write(kConsole, Format("(A)"), {" ?"});
  // Skips the two empty lines to find a value on the third, which is why the count of records read
  // is 3.
  c.io.readFree(kConsole, {a});
  EXPECT_EQ(a, 5);
  EXPECT_EQ(c.out.str(), "?\r\n");  // one line end, however many lines the read takes
  EXPECT_EQ(c.io.recordsRead(kConsole), 3);
  c.io.readFree(kConsole, {});      // the pause: one line, whatever it holds
  Text<6> t;
  c.io.read(kConsole, Format("(A)"), {t});
  EXPECT_EQ(t.view(), "rest  ");
}

TEST(ConsoleInput, EndOfInputGivesTheReadReport) {
  Console c("1\n");
  std::int32_t a = 0, b = 0;
  try {
    // The first value uses up the only line, so the second needs another line and meets the end of
    // input. The report is already written when the exception arrives here.
    c.io.readFree(kConsole, {a, b});
    FAIL();
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(c.err.str(), "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n");
  Console empty;
  EXPECT_EQ(runProgram(empty.io, [&] { empty.io.readFree(kConsole, {}); }), 1);
  EXPECT_EQ(empty.err.str(), "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n");
}

TEST(ConsoleInput, InvalidAnswerGivesTheReadReport) {
  Console c("1.5\n");
  std::int32_t a = 0;
  EXPECT_EQ(runProgram(c.io, [&] { c.io.readFree(kConsole, {a}); }), 1);
  EXPECT_EQ(c.err.str(), "\r\nrun-time error F6502: READ(CON)\r\n- invalid integer\r\n");
}

TEST(ConsoleHooks, SeeEveryByteEveryWaitAndEveryLine) {
  Console c("typed\n");
  std::string mirrored;
  std::vector<std::string> events;
  c.io.consoleHooks().output = [&](std::string_view b) { mirrored += b; };
  // Captures the output as it stands at the moment of waiting, which proves that the line end is
  // sent before the hook runs.
  c.io.consoleHooks().beforeRead = [&] { events.push_back("wait:" + c.out.str()); };
  c.io.consoleHooks().lineRead = [&](std::string_view l) { events.push_back("line:" + std::string(l)); };
  c.io.writeFree(kConsole, {"\a"});
  c.io.readFree(kConsole, {});
  EXPECT_EQ(mirrored, "\a\r\n");
  EXPECT_EQ(mirrored, c.out.str());
  EXPECT_EQ(events, (std::vector<std::string>{"wait:\a\r\n", "line:typed"}));
}

TEST(ConsoleHooks, ReadLineReplacesTheInputStream) {
  Console c("from stream\n");
  std::vector<std::optional<std::string>> lines = {std::string("7 8"), std::nullopt};
  std::size_t next = 0;
  // An empty optional means end of input, even though the stream still holds a line. Two entries
  // suffice only while each read asks for one line.
  c.io.consoleHooks().readLine = [&]() { return lines[next++]; };
  std::int32_t a = 0, b = 0;
  c.io.readFree(kConsole, {a, b});
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(runProgram(c.io, [&] { c.io.readFree(kConsole, {}); }), 1);
  EXPECT_NE(c.err.str().find("READ(CON)"), std::string::npos);
}

TEST(Stop, WithAndWithoutMessage) {
  Console a;
  a.io.writeFree(kConsole, {"pending"});
  EXPECT_EQ(runProgram(a.io, [&] { a.io.stop("itrace.eq.200"); }), 0);
  EXPECT_EQ(a.out.str(), "pending\r\nitrace.eq.200\r\n");
  Console b;
  EXPECT_EQ(runProgram(b.io, [&] { b.io.stop(); }), 0);
  EXPECT_EQ(b.out.str(), "Stop - Program terminated.\r\n");
  Console c;
  c.io.write(kConsole, Format("(A\\)"), {" x"});
  try {
    // The message keeps its leading blank, as it is not read for a control character, and the line
    // left open by the backslash still gets its end.
    c.io.stop(" error: begingraphics()");
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_EQ(c.out.str(), "x\r\n error: begingraphics()\r\n");
  EXPECT_TRUE(c.err.str().empty());
}

// The stop without its message: the pending line still gets its end, nothing more.
TEST(Stop, QuietlyEndsThePendingLineOnly) {
  Console a;
  a.io.writeFree(kConsole, {"pending"});
  EXPECT_EQ(runProgram(a.io, [&] { a.io.stopQuietly(); }), 0);
  EXPECT_EQ(a.out.str(), "pending\r\n");
  Console b;
  EXPECT_EQ(runProgram(b.io, [&] { b.io.stopQuietly(); }), 0);
  EXPECT_EQ(b.out.str(), "");
}

// A note after a console line still open (a ray count) ends that line first, so that where both
// streams meet the note stands on its own line; the console's bytes stay the same in total.
TEST(Notes, EndTheOpenConsoleLineFirst) {
  Console a, b;
  for (Console* c : {&a, &b}) c->io.writeFree(kConsole, {std::int32_t{20000}});
  a.io.note("iceray: a note");
  // With false the line stays open, so the next write supplies the line end that the other console
  // has already sent; both totals then agree.
  b.io.note("iceray: a note", false);
  EXPECT_EQ(a.out.str(), "      20000\r\n");
  EXPECT_EQ(b.out.str(), "      20000");
  for (Console* c : {&a, &b}) {
    EXPECT_EQ(c->err.str(), "iceray: a note\n");
    c->io.writeFree(kConsole, {std::int32_t{40000}});
    EXPECT_EQ(runProgram(c->io, [&] { c->io.stop(); }), 0);
  }
  EXPECT_EQ(a.out.str(), b.out.str());
  EXPECT_EQ(a.out.str(), "      20000\r\n      40000\r\nStop - Program terminated.\r\n");
}

TEST(RunProgram, MathFaultReports) {
  struct Case {
    MathFault fault;
    const char* report;
  };
  const Case cases[] = {
      {{"acos", MathFault::Kind::Domain}, "\r\nrun-time error M6201: MATH\r\n- acos: DOMAIN error\r\n"},
      {{"log", MathFault::Kind::Sing}, "\r\nrun-time error M6202: MATH\r\n- log: SING error\r\n"},
      {{"exp", MathFault::Kind::Overflow}, "\r\nrun-time error M6203: MATH\r\n- exp: OVERFLOW error\r\n"},
      {{"sin", MathFault::Kind::Tloss}, "\r\nrun-time error M6204: MATH\r\n- sin: TLOSS error\r\n"},
  };
  for (const auto& c : cases) {
    Console con;
    EXPECT_EQ(runProgram(con.io, [&] { throw c.fault; }), 1);
    EXPECT_EQ(con.err.str(), c.report);
  }
  // A body that simply returns gives status 0 and no stop message.
  Console normal;
  EXPECT_EQ(runProgram(normal.io, [] {}), 0);
  EXPECT_TRUE(normal.out.str().empty());
}

}  // namespace
}  // namespace textio::test
