// Items of a transfer: values written by an output statement (OutItem) and variables assigned by
// an input statement (InItem). A whole array is one item that stands for all its elements in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textio/text.h"

namespace textio {

enum class ItemKind : std::uint8_t { Int32, Int16, Real32, Real64, Text };

class OutItem {
 public:
  OutItem(std::int32_t v) : kind_(ItemKind::Int32), count_(1) { value_.i32 = v; }
  OutItem(std::int16_t v) : kind_(ItemKind::Int16), count_(1) { value_.i32 = v; }
  OutItem(float v) : kind_(ItemKind::Real32), count_(1) { value_.r32 = v; }
  OutItem(double v) : kind_(ItemKind::Real64), count_(1) { value_.r64 = v; }
  OutItem(std::string_view s) : kind_(ItemKind::Text), count_(1), text_(s) {}
  OutItem(const char* s) : OutItem(std::string_view(s)) {}
  OutItem(const std::string& s) : OutItem(std::string_view(s)) {}
  template <std::size_t N>
  OutItem(const Text<N>& t) : OutItem(t.view()) {}
  OutItem(std::span<const std::int32_t> a) : kind_(ItemKind::Int32), count_(a.size()), array_(a.data()) {}
  OutItem(std::span<const float> a) : kind_(ItemKind::Real32), count_(a.size()), array_(a.data()) {}
  OutItem(std::span<const double> a) : kind_(ItemKind::Real64), count_(a.size()), array_(a.data()) {}

  ItemKind kind() const { return kind_; }
  // Number of elements this item stands for.
  std::size_t count() const { return count_; }
  bool isArray() const { return array_ != nullptr; }

  std::int32_t int32At(std::size_t i) const {
    return array_ ? static_cast<const std::int32_t*>(array_)[i] : value_.i32;
  }
  float real32At(std::size_t i) const { return array_ ? static_cast<const float*>(array_)[i] : value_.r32; }
  double real64At(std::size_t i) const { return array_ ? static_cast<const double*>(array_)[i] : value_.r64; }
  std::string_view text() const { return text_; }

 private:
  ItemKind kind_;
  std::size_t count_;
  union {
    std::int32_t i32;
    float r32;
    double r64;
  } value_{};
  std::string_view text_{};
  const void* array_ = nullptr;
};

class InItem {
 public:
  InItem(std::int32_t& v) : kind_(ItemKind::Int32), count_(1), ptr_(&v) {}
  InItem(std::int16_t& v) : kind_(ItemKind::Int16), count_(1), ptr_(&v) {}
  InItem(float& v) : kind_(ItemKind::Real32), count_(1), ptr_(&v) {}
  InItem(double& v) : kind_(ItemKind::Real64), count_(1), ptr_(&v) {}
  InItem(std::span<char> text) : kind_(ItemKind::Text), count_(1), ptr_(text.data()), textLength_(text.size()) {}
  template <std::size_t N>
  InItem(Text<N>& t) : InItem(t.span()) {}
  InItem(std::span<std::int32_t> a) : kind_(ItemKind::Int32), count_(a.size()), ptr_(a.data()) {}
  InItem(std::span<float> a) : kind_(ItemKind::Real32), count_(a.size()), ptr_(a.data()) {}
  InItem(std::span<double> a) : kind_(ItemKind::Real64), count_(a.size()), ptr_(a.data()) {}

  ItemKind kind() const { return kind_; }
  std::size_t count() const { return count_; }
  std::int32_t* int32At(std::size_t i) const { return static_cast<std::int32_t*>(ptr_) + i; }
  std::int16_t* int16At(std::size_t i) const { return static_cast<std::int16_t*>(ptr_) + i; }
  float* real32At(std::size_t i) const { return static_cast<float*>(ptr_) + i; }
  double* real64At(std::size_t i) const { return static_cast<double*>(ptr_) + i; }
  std::span<char> text() const { return {static_cast<char*>(ptr_), textLength_}; }

 private:
  ItemKind kind_;
  std::size_t count_;
  void* ptr_;
  std::size_t textLength_ = 0;
};

}  // namespace textio
