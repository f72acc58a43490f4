// libFuzzer target for the free-form reader: the first bytes choose the items of each read, the
// rest is the text of the records. Every read must end in assigned items, a TransferError, or the
// end of the records; nothing may overrun an item or the record.
// Run: freeform_fuzz -dict=fuzz/freeform.dict -max_len=512 <corpus dir> fuzz/corpus/freeform
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "textio/errors.h"
#include "textio/reader.h"

namespace {

using namespace textio;

struct Items {
  std::int32_t i32[4];
  std::int16_t i16[2];
  float r32[4];
  double r64[2];
  char text[2][7];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t layout = data[0];
  const std::uint8_t reads = static_cast<std::uint8_t>(data[1] % 8 + 1);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  detail::StringSource src(text);
  Items v;
  std::memset(&v, 0, sizeof v);
  for (int r = 0; r < reads; ++r) {
    // Up to six items of kinds picked by two bits each of the layout byte, rotated per read.
    InItem all[] = {std::span<std::int32_t>(v.i32), v.i16[0],        std::span<float>(v.r32),
                    v.r64[0],                      std::span<char>(v.text[0]), v.i32[0],
                    std::span<double>(v.r64),      std::span<char>(v.text[1])};
    InItem chosen[6] = {all[0], all[0], all[0], all[0], all[0], all[0]};
    const int n = (layout + r) % 7;
    for (int k = 0; k < n; ++k) chosen[k] = all[((layout >> (k % 4 * 2)) + k + r) % 8];
    try {
      detail::readFree(std::span<const InItem>(chosen, static_cast<std::size_t>(n)), src);
    } catch (const detail::TransferError& e) {
      if (e.kind == detail::ErrorKind::EndOfFile) break;
      // an invalid value ends that read; the program would stop here, the fuzzer goes on
    }
  }
  return 0;
}
