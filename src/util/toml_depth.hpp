#pragma once
// A cheap look at TOML text before it reaches the parser: the parser nests one table per
// part of a dotted key or table header, recursively, so a key of tens of thousands of parts
// overflows the stack. Such a document is refused here instead.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zintu {

// No key or table header in our files comes near this.
inline constexpr std::size_t kMaxTomlKeyParts = 64;

// The error text when a dotted key or table header of `text` has more than `max_parts`
// parts ("una clave de más de 64 partes en la línea 3"), else nothing. Strings and comments
// are skipped; values never count (a float's dot ends at the next separator).
std::optional<std::string> toml_key_depth_error(std::string_view text,
                                                std::size_t max_parts = kMaxTomlKeyParts);

}  // namespace zintu
