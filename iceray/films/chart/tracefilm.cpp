/*
 * Collects the numbers and trace codes of analysis hits in blocks and writes them out as numbered
 * records. take fills only the block it is given and changes nothing in the film; the open file
 * and the running number belong to startPass, merge and write, called in that order. Since merge
 * numbers the records as it writes them, the order of the blocks fixes their numbers.
 */
#include "iceray/films/chart/tracefilm.h"

#include <span>

#include "iceray/films/chart/chartpoint.h"
#include "iceray/films/chart/tracefile.h"
#include "textio/textio.h"

namespace iceray::films {

namespace {

// A ray's record: its number and its trace codes (codes[first], ... first + count - 1).
struct TraceRecord {
  std::int32_t loop1, first, count;
};

struct TraceRecords {
  std::vector<TraceRecord> records;
  std::vector<std::int32_t> codes;
  void clear() {
    records.clear();
    codes.clear();
  }
};

}  // namespace

std::unique_ptr<FilmBlock> TraceFileFilm::makeBlock() const { return std::make_unique<BlockOf<TraceRecords>>(); }

void TraceFileFilm::take(const FinishedRay& ray, FilmBlock& block) const {
  const IcerayState& s = ray.s;
  if (!s.viewst.recording()) return;
  float px, py;
  if (chartMarkOfRay(s, ray.projected, px, py) != ChartMark::AnalysisHit) return;
  auto& b = blockOf<TraceRecords>(block);
  const std::int32_t n = s.tracest.itrace > 0 ? s.tracest.itrace : 0;
  // The start index is the size before the codes are appended, so this must come first: rays with
  // 5 and 3 codes get first 0 and 5.
  b.records.push_back({s.crystst.loop1, static_cast<std::int32_t>(b.codes.size()), n});
  b.codes.insert(b.codes.end(), s.tracest.trace, s.tracest.trace + n);
}

void TraceFileFilm::startPass(const IcerayState& s, FilmOutput& out) {
  if (!s.viewst.recording()) return;
  openTraceFile(out.io, title1_, title2_);
  io_ = &out.io;
  opened_ = true;
  lfn_ = 0;
}

void TraceFileFilm::merge(FilmBlock& block) {
  auto& b = blockOf<TraceRecords>(block);
  // Without a recording pass no file is open and the block is dropped.
  if (io_ == nullptr) return;
  for (const TraceRecord& r : b.records) {
    lfn_ += 1;
    writeTraceRecord(*io_, lfn_, r.loop1,
                     std::span<const std::int32_t>(b.codes).subspan(static_cast<std::size_t>(r.first),
                                                                    static_cast<std::size_t>(r.count)));
  }
}

void TraceFileFilm::write(FilmOutput& out) {
  if (!opened_) return;
  out.io.close(kRayUnit);
  // opened_ stays true, so files still names the file after it is closed.
  io_ = nullptr;
}

std::vector<std::string> TraceFileFilm::files() const {
  if (!opened_) return {};
  return {"iceray.ray"};
}

std::vector<std::string> TraceFileFilm::stoppedNotes() const {
  if (!opened_) return {};
  return {"iceray.ray their records"};
}

}  // namespace iceray::films
