// The wavelength of a ray in a spectral run (--spectral): one uniform number, drawn where colour
// mode 2 draws its wavelength, picks a wavelength from the solar spectrum (380-780 nm) and the
// refractive index of ice at it. The uniform numbers take the 32768 values k / 32768, so both are
// looked up in a table of the midpoints (k + 1/2) / 32768 of the solar distribution, made once.
// The chart shows the wavelength by band: red from 590 nm, green from 490 to 590 nm, blue below.
#pragma once

#include <cstdint>

namespace iceray {

struct SpectralSample {
  float nm;      // wavelength
  float rindex;  // real refractive index of ice at nm, in single precision
};

// The sample of uniform number u (a multiple of 1/32768 in (0, 1), or the generator's smallest).
SpectralSample spectralSample(float u);

enum class Band { Red, Green, Blue };
inline constexpr float kRedFrom = 590.0f;    // nm
inline constexpr float kGreenFrom = 490.0f;  // nm
inline Band bandOf(float nm) { return nm >= kRedFrom ? Band::Red : (nm >= kGreenFrom ? Band::Green : Band::Blue); }
// The screen colour of a band, as colour mode 2 paints its three wavelengths: 4 red, 2 green, 1 blue.
inline std::int32_t bandColour(Band b) { return b == Band::Red ? 4 : (b == Band::Green ? 2 : 1); }
// The PostScript procedure that marks a dot of the band (defined in a spectral chart's prologue).
inline char bandMark(Band b) { return b == Band::Red ? 'R' : (b == Band::Green ? 'G' : 'B'); }

}  // namespace iceray
