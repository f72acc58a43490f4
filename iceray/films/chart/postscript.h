// The PostScript chart iceray.ps: a fixed prologue that paints the page in the background colour and
// sets the title along the left edge, one dot record per marked point, and "showpage".
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "iceray/films/chart/chart.h"

namespace iceray {

// With --chart none (Chart::chartless) these write nothing.
// Opens iceray.ps as unit 9 and writes the 15 prologue records (and in a spectral run three more,
// the band colours' dot procedures).
void writePostscriptPrologue(Chart& p);
// Length of a dot record.
inline constexpr std::size_t kPostscriptPointLength = 16;

// The dot record for the drawing position (px, py), as writePostscriptPoint writes it. The dot is
// drawn by the procedure `mark`: M in the foreground colour, or in a spectral run's chart R, G or B
// in the colour of the ray's band.
void formatPostscriptPoint(float px, float py, std::span<char, kPostscriptPointLength> rec, char mark = 'M');

// One dot record for the drawing position (px, py).
void writePostscriptPoint(Chart& p, float px, float py, char mark = 'M');
// Writes "showpage" and closes the file.
void closePostscript(Chart& p);

// The title for a PostScript string literal: backslashes and parentheses escaped.
std::string escapePostscriptString(std::string_view text);

}  // namespace iceray
