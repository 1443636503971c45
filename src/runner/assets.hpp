#pragma once
// Data built into the program: the window icon (PNG) and the three UI fonts (TrueType).
#include <cstdint>
#include <span>
#include <string>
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

// A TrueType file read at run time; the data is kept for the process's life (read once per
// path). A file that cannot be read, or is not a whole and undamaged font, gives empty data
// and a logged warning.
EmbeddedFont font_file(std::string_view name, const std::string& path);
// Whether `name` is one that font_file was given: a font the panel can do without.
bool is_font_file(std::string_view name);
// Fonts of Debian packages the set-up installs, for characters the embedded fonts lack:
EmbeddedFont font_fallback_text();   // DejaVu Sans (fonts-dejavu-core): Greek, Cyrillic, "€", arrows, …
EmbeddedFont font_fallback_emoji();  // Symbola (fonts-symbola): emoji and symbols, as outlines

// Adds the font to the atlas without handing over the data, which sits in read-only memory
// (FontDataOwnedByAtlas = false; ImGui 1.86 then keeps a copy of its own). `config` may carry further settings (merging, glyph ranges).
// Returns null when the font data is empty. Register fonts in the application creator, before
// the first frame builds the atlas texture.
ImFont* add_embedded_font(ImFontAtlas& atlas, const EmbeddedFont& font, float size_pixels,
                          const ImFontConfig* config = nullptr);

}  // namespace zintu::runner
