// Spectral data of a spectral run: the wavelength of each ray drawn from the solar spectrum
// (380-780 nm) by inverse transform of a uniform number, the real refractive index of ice at that
// wavelength, and the minimum deviation of a prism (the radius of a refraction halo's inner edge).
// Sampling is a pure function of u, so it is tested without a generator and repeats exactly.
#pragma once

namespace iceray::render {

constexpr double kMinWavelength = 380.0;  // nm
constexpr double kMaxWavelength = 780.0;  // nm

// Real part of the refractive index of ice at the wavelength (nm), linear between the table's
// wavelengths; held at the table's ends outside 350-800 nm.
double iceIndex(double nm);

// Solar spectral irradiance (W m^-2 nm^-1) at the wavelength, linear between the table's
// wavelengths; 0 outside 380-780 nm.
double solarIrradiance(double nm);
// Share of the solar irradiance between 380 nm and the wavelength (0 at 380 nm, 1 at 780 nm).
double solarCdf(double nm);
// The wavelength (nm) whose solarCdf is u, for u in [0, 1): drawn from the solar spectrum.
double sampleSolarWavelength(double u);

// Minimum deviation (degrees) of a prism of apex angle apexDeg (degrees) with index n:
// D = 2 asin(n sin(A/2)) - A; NaN when no ray passes (n sin(A/2) > 1).
double minimumDeviation(double apexDeg, double n);

}  // namespace iceray::render
