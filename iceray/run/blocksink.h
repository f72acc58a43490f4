// The ray sink of a worker: hands what the rays of one block (in the sequential run, of one ray)
// produce to the block's buffer, in the order the outputs would have received it: the console and
// drawing events and the chart point to the chart film's block (ChartRecorder), each finished ray to
// the block of every other film of the run.
#pragma once

#include "iceray/engine/raysink.h"
#include "iceray/films/chart/chartblock.h"
#include "iceray/films/filmset.h"
#include "iceray/run/blockbuffer.h"
#include "iceray/runvalue/runvalue.h"

namespace iceray::run {

class BlockSink final : public RaySink {
 public:
  // films: the run's films, whose blocks in buf take the finished rays, or none. chartPoints:
  // whether the chart or a film reads the rays' chart points (chartPointsRead).
  explicit BlockSink(BlockBuffer& buf, const films::FilmSet* films = nullptr, bool chartPoints = true)
      : buf_(buf), chart_(buf.chart), films_(films), chartPoints_(chartPoints) {}
  // The sequential run's sink: the finished rays go to the films' own sequential blocks.
  static BlockSink sequential(BlockBuffer& buf, films::FilmSet* films, bool chartPoints = true) {
    BlockSink sink(buf, nullptr, chartPoints);
    sink.sequentialFilms_ = films;
    return sink;
  }
  // Whether a run's rays need their chart points projected: a run with a chart, or with a film
  // that reads them. Under --chart none the films decide from an estimate instead, which spares
  // most rays the angle and its sine and cosine (the bytes of every output stay the same).
  static bool chartPointsRead(const RunSpec& runSpec, const films::FilmSet* films) {
    return !runSpec.chart.chartless || (films != nullptr && films->readsChartPoint());
  }

  void progress(std::int32_t loop1) override { chart_.progress(loop1); }
  void penColour(std::int32_t colour) override { chart_.penColour(colour); }
  void message(WalkMessage m) override { chart_.message(m); }
  bool drawsRay(const IcerayState& s) override { return ChartRecorder::drawsRay(s); }
  void drawEvent(const IcerayState& s, std::int16_t face, std::int32_t op) override { chart_.drawEvent(s, face, op); }
  bool rayDrawn(const IcerayState& s) override {
    chart_.rayDrawn(s);
    return true;
  }
  void rayFinished(IcerayState& s) override;

 private:
  BlockBuffer& buf_;
  ChartRecorder chart_;
  const films::FilmSet* films_;
  films::FilmSet* sequentialFilms_ = nullptr;
  bool chartPoints_;
};

}  // namespace iceray::run
