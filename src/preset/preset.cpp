#include "preset/preset.hpp"

namespace zintu {}  // namespace zintu
