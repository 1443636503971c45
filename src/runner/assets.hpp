#pragma once
// Data built into the program: the window icon (PNG) and the three UI fonts (TrueType).
#include <cstdint>
#include <span>
#include <string_view>

#include <imgui.h>

#include "runner/runner.hpp"
#include "util/error.hpp"

namespace zintu::runner {

std::span<const std::uint8_t> embedded_icon_png();

// PNG bytes to RGBA8 pixels. Errors carry the decoder's reason.
Result<IconData> decode_icon_png(std::span<const std::uint8_t> png);

struct EmbeddedFont {
    std::string_view name;             // "outfit", "instrument", "geist-mono"
    std::span<const std::uint8_t> ttf; // empty when the font was missing at build time
};

EmbeddedFont font_outfit();      // Outfit Bold
EmbeddedFont font_instrument();  // Instrument Sans Regular
EmbeddedFont font_geist_mono();  // Geist Mono Regular

// Adds the font to the atlas without handing over the data, which sits in read-only memory
// (FontDataOwnedByAtlas = false; ImGui 1.86 then keeps a copy of its own). `config` may carry further settings (merging, glyph ranges).
// Returns null when the font data is empty. Register fonts in the application creator, before
// the first frame builds the atlas texture.
ImFont* add_embedded_font(ImFontAtlas& atlas, const EmbeddedFont& font, float size_pixels,
                          const ImFontConfig* config = nullptr);

}  // namespace zintu::runner
