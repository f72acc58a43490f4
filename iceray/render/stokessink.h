// The Stokes image of a run: every finished ray the chart marks adds its Stokes vector (RayStokes,
// iceray/crystal/polarisation.h) to the pixel of the sky image it falls in, referred to that pixel's
// vertical. A sequential run adds rays as they finish; each block of a parallel run records its rays'
// pixels and Stokes vectors in a StokesBlock (no allocation once its capacity has grown), which the
// workers add into the one image once the writer has handed the block on. The sums are fixed point
// (StokesAccumulator), so the cube does not depend on the thread count or the order of the adds.
#pragma once

#include <cstdint>
#include <vector>

#include "iceray/crystal/polarisation.h"
#include "iceray/render/projection.h"
#include "iceray/render/stokes.h"

namespace iceray::render {

class StokesImage;

// One block's rays, in the order they finished; `image` is null when the run makes no Stokes image.
struct StokesBlock {
  struct Hit {
    std::int32_t pixel;
    Stokes st;
  };
  const StokesImage* image = nullptr;
  std::vector<Hit> hits;

  void add(const IcerayState& s);
  void clear() { hits.clear(); }
};

class StokesImage {
 public:
  explicit StokesImage(const ImageGeometry& g);

  const ImageGeometry& geometry() const { return g_; }

  // The pixel of a finished ray and its Stokes vector there; false when the image does not show it.
  // With the carried polarisation vector (polphys.physical 0) the ray's field is taken to be evec.
  bool measure(const IcerayState& s, std::int32_t& pixel, Stokes& st) const;
  // The image's vertical (towards the top) and horizontal (towards the right) at pixel's centre as
  // directions in space: differences of the directions shown half a pixel to either side.
  void frameAt(std::int32_t pixel, const float d[3], float up[3], float right[3]) const;

  void add(const IcerayState& s) {
    std::int32_t px;
    Stokes st;
    if (measure(s, px, st)) addHit(px, st);
  }
  void addHit(std::int32_t pixel, const Stokes& st) { acc_.add(pixel % g_.width(), pixel / g_.width(), st); }
  void merge(const StokesBlock& b) {
    for (const StokesBlock::Hit& h : b.hits) addHit(h.pixel, h.st);
  }
  // The same from any number of threads at once (StokesAccumulator::addShared): the workers of a
  // parallel run add the blocks the writer has handed on. No other access may run meanwhile.
  void mergeShared(const StokesBlock& b);

  const StokesAccumulator& sums() const { return acc_; }
  // I, Q, U, V in rays per steradian (each pixel's sums over its solid angle, as the radiance image;
  // 0 where the pixel shows no sky). The solid angles on up to `threads` threads.
  StokesPlanes planes(std::int32_t threads = 1) const;
  // The same with the pixel solid angles given (geometry().pixelSolidAngles(), computed ahead).
  StokesPlanes planes(const std::vector<double>& omega) const;

 private:
  ImageGeometry g_;
  StokesAccumulator acc_;
};

// Every pixel given the sums over the smallest square centred on it, 2 h + 1 pixels a side with
// h = 0 ... maxHalf (clipped to the image), that holds at least minCount in I; 0 where none does.
// Bright parts keep their detail, faint ones are averaged until the degree of polarisation of
// their rays is worth showing. The result takes the planes' memory (pass a temporary).
StokesPlanes AdaptiveBoxSums(StokesPlanes planes, int maxHalf, float minCount);

}  // namespace iceray::render
