// Placeholder graphics: every routine does nothing until the virtual display lands.
#include "graphics/graphics.h"

namespace graphics {

struct Graphics::Impl {
  textio::TextIO& io;
  std::string program;
  bool active = false;
};

Graphics::Graphics(textio::TextIO& io, std::string program) : impl_(new Impl{io, std::move(program)}) {}
Graphics::~Graphics() = default;

void Graphics::begingraphics(std::int32_t& ixmax, std::int32_t& iymax, std::int32_t& ncols, std::int32_t& nrows) {
  ixmax = 639;
  iymax = 479;
  ncols = 80;
  nrows = 30;
  impl_->active = true;
}
void Graphics::endgraphics() {
  impl_->io.writeFree(textio::kConsole, {std::string_view("\a")});
  impl_->io.readFree(textio::kConsole);
  impl_->active = false;
}
void Graphics::waitclear() { impl_->io.readFree(textio::kConsole); }
void Graphics::drawpoint(std::int32_t, std::int32_t) {}
void Graphics::loadfont(std::int32_t) {}
void Graphics::drawtext(std::int32_t, std::int32_t, const textio::Text<100>&) {}
void Graphics::linestyle(std::int32_t) {}
void Graphics::polyline(const std::int32_t*, const std::int32_t*, std::int32_t) {}
void Graphics::drawline(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void Graphics::drawrect(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void Graphics::centertext(std::int32_t&, const textio::Text<200>&) {}
void Graphics::pencolor(std::int32_t) {}
void Graphics::beginega(std::int32_t& ixmax, std::int32_t& iymax, std::int32_t) {
  ixmax = 639;
  iymax = 349;
}
void Graphics::palettecolor(const std::int32_t*, std::int32_t) {}
std::int32_t Graphics::textwidth(std::string_view text) { return static_cast<std::int32_t>(text.size()) * 8; }
std::int32_t Graphics::fontheight() { return 16; }
void Graphics::settextwindow(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void Graphics::settextposition(std::int32_t, std::int32_t) {}
bool Graphics::active() const { return impl_->active; }
int Graphics::pixel(int, int) const { return 0; }
void Graphics::snapshot(const std::string&) const {}

}  // namespace graphics
