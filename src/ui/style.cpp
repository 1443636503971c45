#include "ui/style.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "runner/assets.hpp"
#include "ui/widgets.hpp"

namespace zintu::ui {

namespace {

// Every character the panel shows: Latin-1, Latin Extended-A and -B, general punctuation
// ("…" among them) and U+FFFD, which repaired outside names carry (taken where a font has it).
const ImWchar kRanges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0xFFFD, 0xFFFD, 0};
// What the proportional family takes from the broad text font where Instrument Sans has no
// glyph: what a European user types (Latin Extended Additional, Greek, Cyrillic, currency,
// letterlike symbols, number forms, arrows, mathematical operators). Only these, so the atlas
// stays small.
const ImWchar kTextFallbackRanges[] = {0x0100, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x1E00, 0x1EFF,
                                       0x2000, 0x206F, 0x2070, 0x209F, 0x20A0, 0x20CF, 0x2100, 0x214F,
                                       0x2150, 0x218F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0xFFFD, 0xFFFD, 0};
// And from the emoji font: the symbols and dingbats blocks and the emoji of plane 1.
const ImWchar kEmojiRanges[] = {0x2600, 0x27BF, 0x1F300, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};

struct Baked {
    Family family;
    float size;
    ImFont* font;
};

// The fonts of the atlas of the current context.
struct Registry {
    ImFontAtlas* atlas = nullptr;
    std::vector<Baked> fonts;
};
Registry& registry() {
    static Registry r;
    return r;
}

// The accents of the dock styles in force, innermost last (UI thread only).
std::vector<Color>& accents() {
    static std::vector<Color> stack;
    return stack;
}

ImFont* add(ImFontAtlas& atlas, const runner::EmbeddedFont& font, float size) {
    ImFontConfig cfg;
    cfg.GlyphRanges = kRanges;
    return runner::add_embedded_font(atlas, font, size, &cfg);
}

}  // namespace

void setup_ui_look() {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    // The fallback fonts' glyphs fill little more than a power of two: no rows of nothing.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    Registry& reg = registry();
    reg.atlas = &atlas;
    reg.fonts.clear();

    // Each family is baked at every size the panel sets it in: text laid out by ImGui's own
    // widgets comes out at the size its font was baked at, whatever size was asked for.
    // The proportional family first, so it is ImGui's default font: Instrument Sans with
    // ImGui's default font, then the installed text and emoji fonts merged in for missing
    // glyphs (the first font holding a glyph gives it).
    const runner::EmbeddedFont instrument = runner::font_instrument();
    const runner::EmbeddedFont text_fallback = runner::font_fallback_text();
    const runner::EmbeddedFont emoji_fallback = runner::font_fallback_emoji();
    for (float size : {11.0f, 9.5f, 11.5f}) {
        ImFont* f = add(atlas, instrument, size);
        if (f) {
            ImFontConfig merge;
            merge.MergeMode = true;
            merge.SizePixels = size;
            atlas.AddFontDefault(&merge);
            for (const auto& [font, ranges] : {std::pair{text_fallback, kTextFallbackRanges},
                                               std::pair{emoji_fallback, kEmojiRanges}}) {
                ImFontConfig fallback;
                fallback.MergeMode = true;
                fallback.GlyphRanges = ranges;
                // Rare glyphs: one horizontal sample each keeps the atlas small.
                fallback.OversampleH = 1;
                runner::add_embedded_font(atlas, font, size, &fallback);
            }
        } else {
            ImFontConfig plain;
            plain.SizePixels = size;
            f = atlas.AddFontDefault(&plain);
        }
        reg.fonts.push_back({Family::Proportional, size, f});
    }
    // ImGui's default (monospace) font.
    ImFontConfig monospace;
    monospace.SizePixels = 12.5f;
    reg.fonts.push_back({Family::Monospace, 12.5f, atlas.AddFontDefault(&monospace)});
    for (float size : {9.5f, 12.0f, 12.5f, 14.0f})
        if (ImFont* f = add(atlas, runner::font_outfit(), size)) reg.fonts.push_back({Family::Outfit, size, f});
    for (float size : {9.0f, 9.5f, 10.0f})
        if (ImFont* f = add(atlas, runner::font_geist_mono(), size)) reg.fonts.push_back({Family::Mono, size, f});
    io.FontDefault = reg.fonts.front().font;
    // A value box takes a click without a drag as the wish to type a number.
    io.ConfigDragClickToInputText = true;
    ImGui::StyleColorsDark();
    // A new context may sit where an old one was: it starts with no armed delete button.
    delete_arm_slot().clear();
}

float pixels_per_point() {
    if (!ImGui::GetCurrentContext()) return 1.0f;
    const float p = ImGui::GetIO().DisplayFramebufferScale.x;
    return p > 0.0f ? p : 1.0f;
}

void sharp_edges() {
    if (ImGui::GetCurrentContext()) ImGui::GetWindowDrawList()->_FringeScale = 1.0f / pixels_per_point();
}

ImFont* font_of(Family family, float size) {
    const Registry& reg = registry();
    if (ImGui::GetCurrentContext() && reg.atlas == ImGui::GetIO().Fonts) {
        ImFont* best = nullptr;
        float best_d = 0.0f;
        for (const Baked& b : reg.fonts) {
            if (b.family != family) continue;
            const float d = std::fabs(b.size - size);
            if (!best || d < best_d) best = b.font, best_d = d;
        }
        if (best) return best;
    }
    return ImGui::GetCurrentContext() ? ImGui::GetFont() : nullptr;
}

ImVec2 text_size(Family family, float size, std::string_view text) {
    ImFont* f = font_of(family, size);
    if (!f || text.empty()) return {0.0f, size};
    return f->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void paint_text(ImDrawList* list, Family family, float size, ImVec2 pos, float hx, float vy, Color color,
                std::string_view text) {
    if (text.empty()) return;
    ImFont* f = font_of(family, size);
    if (!f) return;
    const ImVec2 s = f->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // On a whole physical pixel, so glyphs baked at the physical size are drawn texel for pixel.
    // ImGui cuts a text's origin to whole points: the glyphs are moved back after it.
    const float p = pixels_per_point();
    const ImVec2 at(std::round((pos.x - s.x * hx) * p) / p, std::round((pos.y - s.y * vy) * p) / p);
    const int first = list->VtxBuffer.Size;
    list->AddText(f, size, at, paint_color(color), text.data(), text.data() + text.size());
    const ImVec2 shift(at.x - std::trunc(at.x), at.y - std::trunc(at.y));
    if (shift.x != 0.0f || shift.y != 0.0f)
        for (int i = first; i < list->VtxBuffer.Size; ++i) {
            list->VtxBuffer[i].pos.x += shift.x;
            list->VtxBuffer[i].pos.y += shift.y;
        }
}

DockStyle::DockStyle(Color accent) {
    const auto col = [&](ImGuiCol idx, Color c) {
        ImGui::PushStyleColor(idx, to_imgui_vec4(c));
        ++colors_;
    };
    // Idle, hovered and pressed fills of buttons and frames.
    col(ImGuiCol_Button, kField);
    col(ImGuiCol_ButtonHovered, white_at(10));
    col(ImGuiCol_ButtonActive, at_alpha(accent, 36));
    col(ImGuiCol_FrameBg, kField);
    col(ImGuiCol_FrameBgHovered, white_at(10));
    col(ImGuiCol_FrameBgActive, at_alpha(accent, 36));
    col(ImGuiCol_Border, white_at(12));
    col(ImGuiCol_Text, kNormal);
    col(ImGuiCol_TextSelectedBg, at_alpha(accent, 90));
    // Selected toggles (a combo's chosen entry) take the selection fill, not ImGui's blue.
    col(ImGuiCol_Header, at_alpha(accent, 90));
    col(ImGuiCol_HeaderHovered, white_at(10));
    col(ImGuiCol_HeaderActive, at_alpha(accent, 36));
    col(ImGuiCol_CheckMark, accent);
    col(ImGuiCol_ScrollbarBg, Color{0, 0, 0, 0});
    const auto var = [&](ImGuiStyleVar idx, auto v) {
        ImGui::PushStyleVar(idx, v);
        ++vars_;
    };
    var(ImGuiStyleVar_FrameRounding, 6.0f);
    var(ImGuiStyleVar_FrameBorderSize, 1.0f);
    var(ImGuiStyleVar_ScrollbarSize, 4.0f);
    ImGui::PushFont(font_of(Family::Proportional, 11.0f));
    accents().push_back(accent);
}

DockStyle::~DockStyle() {
    accents().pop_back();
    ImGui::PopFont();
    ImGui::PopStyleVar(vars_);
    ImGui::PopStyleColor(colors_);
}

Color dock_accent() { return accents().empty() ? MODE_ACCENT_COLORS[0] : accents().back(); }

void tooltip_text(std::string_view text) {
    ImGui::BeginTooltip();
    sharp_edges();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace zintu::ui
