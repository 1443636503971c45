#pragma once
// The eight embedded GLSL shader modules of the scene.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zintu::render {

enum class ShaderId : std::uint8_t {
    Line,
    Highpass,
    Blur,
    BloomComposite,
    Copy,
    Final,
    Feedback,
    Ambience,
    Resolve,
};

inline constexpr std::array<ShaderId, 9> kAllShaders = {
    ShaderId::Line, ShaderId::Highpass, ShaderId::Blur,     ShaderId::BloomComposite, ShaderId::Copy,
    ShaderId::Final, ShaderId::Feedback, ShaderId::Ambience, ShaderId::Resolve,
};

// The module's GLSL text, shared parts included.
std::string shader_source(ShaderId id);
// "zintu line shader", ...
std::string_view shader_label(ShaderId id);
std::string_view shader_fragment_entry(ShaderId id);
std::string_view shader_vertex_entry(ShaderId id);

}  // namespace zintu::render
