#include "render/shaders.hpp"

extern "C" {
#define ZINTU_SHADER(name)                         \
    extern const unsigned char zintu_shader_##name[]; \
    extern const unsigned long zintu_shader_##name##_size;
ZINTU_SHADER(line)
ZINTU_SHADER(highpass)
ZINTU_SHADER(blur)
ZINTU_SHADER(bloom_composite)
ZINTU_SHADER(copy)
ZINTU_SHADER(final)
ZINTU_SHADER(feedback)
ZINTU_SHADER(ambience)
ZINTU_SHADER(fullscreen)
#undef ZINTU_SHADER
}

namespace zintu::render {

namespace {
std::string_view text(const unsigned char* data, unsigned long size) {
    return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)};
}

std::string_view module_text(ShaderId id) {
    switch (id) {
        case ShaderId::Line: return text(zintu_shader_line, zintu_shader_line_size);
        case ShaderId::Highpass: return text(zintu_shader_highpass, zintu_shader_highpass_size);
        case ShaderId::Blur: return text(zintu_shader_blur, zintu_shader_blur_size);
        case ShaderId::BloomComposite: return text(zintu_shader_bloom_composite, zintu_shader_bloom_composite_size);
        case ShaderId::Copy: return text(zintu_shader_copy, zintu_shader_copy_size);
        case ShaderId::Final: return text(zintu_shader_final, zintu_shader_final_size);
        case ShaderId::Feedback: return text(zintu_shader_feedback, zintu_shader_feedback_size);
        case ShaderId::Ambience: return text(zintu_shader_ambience, zintu_shader_ambience_size);
    }
    return {};
}

}  // namespace

std::string shader_source(ShaderId id) {
    // The post-processing modules share one full-screen vertex stage.
    constexpr std::string_view kInclude = "#include \"fullscreen.glsl\"";
    std::string out(module_text(id));
    if (auto at = out.find(kInclude); at != std::string::npos)
        out.replace(at, kInclude.size(), text(zintu_shader_fullscreen, zintu_shader_fullscreen_size));
    return out;
}

std::string_view shader_label(ShaderId id) {
    switch (id) {
        case ShaderId::Line: return "zintu line shader";
        case ShaderId::Highpass: return "zintu highpass shader";
        case ShaderId::Blur: return "zintu blur shader";
        case ShaderId::BloomComposite: return "zintu bloom composite shader";
        case ShaderId::Copy: return "zintu copy shader";
        case ShaderId::Final: return "zintu final shader";
        case ShaderId::Feedback: return "zintu alchemy shader";
        case ShaderId::Ambience: return "zintu ambience shader";
    }
    return {};
}

std::string_view shader_vertex_entry(ShaderId id) {
    return id == ShaderId::Line ? "vs_line" : "vs_fullscreen";
}

std::string_view shader_fragment_entry(ShaderId id) {
    switch (id) {
        case ShaderId::Line: return "fs_line";
        case ShaderId::Highpass: return "fs_highpass";
        case ShaderId::Blur: return "fs_blur";
        case ShaderId::BloomComposite: return "fs_bloom_composite";
        case ShaderId::Copy: return "fs_copy";
        case ShaderId::Final: return "fs_final";
        case ShaderId::Feedback: return "fs_feedback";
        case ShaderId::Ambience: return "fs_ambience";
    }
    return {};
}

}  // namespace zintu::render
