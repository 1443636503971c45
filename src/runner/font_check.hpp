#pragma once
// A font file read at run time is checked before it reaches the atlas: ImGui's rasteriser
// trusts every offset in the file, so a cut or damaged file would abort or read past its end.
#include <cstdint>
#include <span>

#include "util/error.hpp"

namespace zintu::runner {

// Ok when `data` is a whole, undamaged TrueType or OpenType font: its table directory and
// every table inside the file, each table's checksum right, the tables the rasteriser reads
// present and consistent (glyph count, metrics, glyph locations, character maps). Else the
// first fault found, as a text for the log.
Result<void> check_font_data(std::span<const std::uint8_t> data);

}  // namespace zintu::runner
