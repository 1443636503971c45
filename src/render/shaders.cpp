/*
 * Turns the GLSL text linked into the program as byte arrays into shader sources and names. A
 * table indexed by ShaderId gives each module's bytes, its length, a label and the names of its
 * vertex and fragment entry points. shader_source copies a module's text and splices the shared
 * fullscreen and common texts in where their #include lines stand; the other accessors read the
 * same table.
 */
#include "render/shaders.hpp"

extern "C" {
// Declares, for each name, a byte array and its length with C linkage, both names pasted from the
// argument: line gives zintu_shader_line and zintu_shader_line_size.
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
ZINTU_SHADER(resolve)
ZINTU_SHADER(fullscreen)
ZINTU_SHADER(common)
#undef ZINTU_SHADER
}

namespace zintu::render {

namespace {

struct ShaderEntry {
    const unsigned char* text;
    // Points at the length object instead of holding its value; the length is read when the text
    // is built.
    const unsigned long* size;
    std::string_view label;
    std::string_view vertex_entry;
    std::string_view fragment_entry;
};

// One row per module, in the order of ShaderId.
const std::array<ShaderEntry, kAllShaders.size()> kShaders = {{
    {zintu_shader_line, &zintu_shader_line_size, "zintu line shader", "vs_line", "fs_line"},
    {zintu_shader_highpass, &zintu_shader_highpass_size, "zintu highpass shader", "vs_fullscreen", "fs_highpass"},
    {zintu_shader_blur, &zintu_shader_blur_size, "zintu blur shader", "vs_fullscreen", "fs_blur"},
    {zintu_shader_bloom_composite, &zintu_shader_bloom_composite_size, "zintu bloom composite shader",
     "vs_fullscreen", "fs_bloom_composite"},
    {zintu_shader_copy, &zintu_shader_copy_size, "zintu copy shader", "vs_fullscreen", "fs_copy"},
    {zintu_shader_final, &zintu_shader_final_size, "zintu final shader", "vs_fullscreen", "fs_final"},
    {zintu_shader_feedback, &zintu_shader_feedback_size, "zintu alchemy shader", "vs_fullscreen", "fs_feedback"},
    {zintu_shader_ambience, &zintu_shader_ambience_size, "zintu ambience shader", "vs_fullscreen", "fs_ambience"},
    {zintu_shader_resolve, &zintu_shader_resolve_size, "zintu resolve shader", "vs_resolve", "fs_resolve"},
}};

// The id's numeric value is the row index into kShaders.
const ShaderEntry& entry(ShaderId id) { return kShaders[static_cast<std::size_t>(id)]; }

// The view needs no terminating zero in the bytes: its length comes from the separate size symbol.
std::string_view text(const unsigned char* data, unsigned long size) {
    return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)};
}

}  // namespace

std::string shader_source(ShaderId id) {
    // Shared text that modules take with an #include line: the full-screen vertex stage of
    // the post-processing modules and the common helpers.
    struct Part {
        std::string_view directive;
        std::string_view text;
    };
    const std::array<Part, 2> parts = {{
        {"#include \"fullscreen.glsl\"", text(zintu_shader_fullscreen, zintu_shader_fullscreen_size)},
        {"#include \"common.glsl\"", text(zintu_shader_common, zintu_shader_common_size)},
    }};
    const ShaderEntry& e = entry(id);
    std::string out(text(e.text, *e.size));
    // Only the first occurrence of each directive is replaced. Because the fullscreen text goes in
    // before the common directive is searched, a common include inside the fullscreen text is
    // expanded as well.
    for (const Part& part : parts) {
        if (auto at = out.find(part.directive); at != std::string::npos) out.replace(at, part.directive.size(), part.text);
    }
    return out;
}

std::string_view shader_label(ShaderId id) { return entry(id).label; }

std::string_view shader_vertex_entry(ShaderId id) { return entry(id).vertex_entry; }

std::string_view shader_fragment_entry(ShaderId id) { return entry(id).fragment_entry; }

}  // namespace zintu::render
