// Fixed-length, blank-padded text variables, the text type of both programs.
// A Text<N> always holds exactly N characters; assignment cuts or pads with blanks.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace textio {

template <std::size_t N>
class Text {
 public:
  Text() { chars_.fill(' '); }
  Text(std::string_view s) { assign(s); }  // NOLINT: implicit, like a text assignment

  Text& operator=(std::string_view s) {
    assign(s);
    return *this;
  }

  void assign(std::string_view s) {
    const std::size_t n = std::min(s.size(), N);
    std::copy_n(s.data(), n, chars_.data());
    std::fill(chars_.begin() + static_cast<std::ptrdiff_t>(n), chars_.end(), ' ');
  }

  static constexpr std::size_t size() { return N; }
  char* data() { return chars_.data(); }
  const char* data() const { return chars_.data(); }
  char& operator[](std::size_t i) { return chars_[i]; }
  char operator[](std::size_t i) const { return chars_[i]; }

  std::span<char> span() { return {chars_.data(), N}; }
  std::string_view view() const { return {chars_.data(), N}; }
  operator std::string_view() const { return view(); }  // NOLINT

  // Position of the last non-blank character (1-based); 0 when all blank.
  std::size_t trimmedLength() const {
    std::size_t n = N;
    while (n > 0 && chars_[n - 1] == ' ') --n;
    return n;
  }
  std::string_view trimmed() const { return {chars_.data(), trimmedLength()}; }
  std::string str() const { return std::string(view()); }

  friend bool operator==(const Text& a, const Text& b) { return a.chars_ == b.chars_; }

 private:
  std::array<char, N> chars_;
};

}  // namespace textio
