// The scene tab of each visual mode, "Luz", "Color" and "Mosaico": every control writes
// straight into the live parameters.
#include <imgui.h>

#include "ui/layout.hpp"
#include "ui/style.hpp"
#include "ui/tab_logic.hpp"
#include "ui/tab_sections.hpp"
#include "ui/widgets.hpp"

namespace zintu::ui {

namespace {

// two and three are shorthands for slider_row that differ only in how many decimals the value
// shows.
void two(std::string_view label, float& value, float minimum, float maximum, Color accent) {
    slider_row(label, value, minimum, maximum, accent, format_two_decimals);
}
void three(std::string_view label, float& value, float minimum, float maximum, Color accent) {
    slider_row(label, value, minimum, maximum, accent, format_three_decimals);
}

}  // namespace

void count_slider_row(std::string_view label, std::uint32_t& value, std::uint32_t minimum, std::uint32_t maximum,
                      Color accent) {
    // The slider edits a float copy. value is overwritten with slider_count's result on every
    // call, whether or not the slider moved, so a stored count is brought to the slider's terms
    // just by being drawn.
    float edited = static_cast<float>(value);
    slider_row(label, edited, static_cast<float>(minimum), static_cast<float>(maximum), accent, format_integer);
    value = slider_count(edited, minimum, maximum);
}

// Pushes the row's spacing for its whole lifetime; the destructor pops it. Any style var pushed
// while a WrapRow lives must therefore be popped before the WrapRow goes out of scope. right_ is
// fixed here from the width available at construction.
WrapRow::WrapRow(float spacing_x, float spacing_y) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing_x, spacing_y));
    left_ = ImGui::GetCursorScreenPos().x;
    // Clamped to 1 so that right_ is still past left_ when no width is left.
    right_ = left_ + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
}

WrapRow::~WrapRow() { ImGui::PopStyleVar(); }

// The first call only marks the row as started. Later calls compare the previous item's right
// edge, plus spacing, plus width against right_. For example, with right_ 300, the last item
// ending at 220 and spacing 6, a 70-wide item (296) stays on the line and an 80-wide one (306)
// wraps.
void WrapRow::item(float width) {
    if (first_) {
        first_ = false;
        return;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Without SameLine the next item starts a new line below the previous one.
    if (ImGui::GetItemRectMax().x + spacing + width <= right_) ImGui::SameLine(0.0f, spacing);
}

// ---- the scene tab -------------------------------------------------------------------------

void wavy_form3_shape_section(VisualCfg& v, Color accent) {
    // Each section writes straight into v. Fields such as line_width, sensitivity and smoothing
    // are the same VisualCfg members in several modes' sections, so a value set under one mode is
    // the one shown under the others.
    section_header("FORMA", accent);
    two("sensibilidad", v.sensitivity, 0.0f, 20.0f, accent);
    two("ancho", v.wave_width, 0.2f, 4.0f, accent);
    two("grosor", v.line_width, 0.2f, 10.0f, accent);
    count_slider_row("líneas", v.line_count, 1, 32, accent);
    two("distancia de cámara", v.camera_z, 0.3f, 10.0f, accent);
    hint("Menos distancia, más zoom. Por defecto: 1.56.");
}

void wave_ring_shape_section(VisualCfg& v, Color accent) {
    section_header("FORMA", accent);
    count_slider_row("anillos", v.ring_bands, 1, 16, accent);
    two("radio", v.ring_radius, 0.05f, 1.5f, accent);
    two("anillo interior", v.ring_inner, 0.0f, 0.95f, accent);
    two("amplitud de la onda", v.ring_amplitude, 0.0f, 0.3f, accent);
    two("grosor", v.line_width, 0.2f, 10.0f, accent);
    count_slider_row("detalle", v.ring_steps, 24, 1024, accent);
    hint("Radio 1 llega al borde; más de 1 sale de la pantalla.");
}

void alchemy_shape_section(VisualCfg& v, Color accent) {
    section_header("FORMA", accent);
    count_slider_row("curvas", v.alchemy_complexity, 1, 12, accent);
    two("tamaño", v.alchemy_size, 0.2f, 3.0f, accent);
    // The particle count is the one count here whose minimum is 0, so it can be switched off
    // entirely.
    count_slider_row("partículas", v.alchemy_particles, 0, 60, accent);
    toggle_switch(v.alchemy_star, "Estrella en cada golpe", accent);
}

void alchemy_motion_section(VisualCfg& v, Color accent) {
    section_header("MOVIMIENTO Y ECO", accent);
    two("velocidad", v.alchemy_speed, 0.0f, 4.0f, accent);
    two("fuerza del remolino", v.alchemy_motion, 0.0f, 3.0f, accent);
    two("segundos por modo", v.alchemy_mode_time, 3.0f, 120.0f, accent);
    two("estela", v.alchemy_trail, 0.5f, 0.995f, accent);
    toggle_switch(v.alchemy_kaleido, "Sumar caleidoscopio al ciclo", accent);
}

void niagara_lines_section(VisualCfg& v, Color accent) {
    section_header("LÍNEAS", accent);
    count_slider_row("escalones", v.niagara_steps, 2, 48, accent);
    two("grosor", v.niagara_line, 0.5f, 20.0f, accent);
    two("sensibilidad", v.sensitivity, 0.0f, 20.0f, accent);
    two("suavizado", v.smoothing, 0.0f, 1.0f, accent);
    toggle_switch(v.niagara_continuous, "Emitir con el volumen, no solo en golpes", accent);
}

void engine_first_section(VisualCfg& v, Color accent) {
    // Chooses the first column's section from v.preset. Modes with short sections are drawn
    // inline; the longer ones have their own functions. A mode value not listed in the switch
    // draws nothing.
    switch (v.preset) {
        case VisualMode::WavyForm3: wavy_form3_shape_section(v, accent); break;
        case VisualMode::WaveRing: wave_ring_shape_section(v, accent); break;
        case VisualMode::Alchemy: alchemy_shape_section(v, accent); break;
        case VisualMode::Ambience:
            section_header("NUBES", accent);
            two("escala", v.ambience_scale, 0.2f, 6.0f, accent);
            two("brillo de las nubes", v.ambience_brightness, 0.0f, 3.0f, accent);
            hint("Escala mayor: formas más chicas.");
            break;
        case VisualMode::Scope:
            section_header("FORMA", accent);
            two("alto de la onda", v.scope_height, 0.0f, 1.0f, accent);
            two("grosor", v.line_width, 0.2f, 10.0f, accent);
            two("sensibilidad", v.sensitivity, 0.0f, 20.0f, accent);
            two("suavizado", v.smoothing, 0.0f, 1.0f, accent);
            break;
        case VisualMode::Hurricane:
            section_header("TORMENTA", accent);
            two("ojo", v.hurricane_eye, 0.02f, 0.4f, accent);
            two("remolino", v.hurricane_swirl, 0.0f, 4.0f, accent);
            two("estela", v.fx_trail, 0.5f, 0.995f, accent);
            break;
        case VisualMode::Niagara:
            section_header("CASCADA", accent);
            two("velocidad", v.niagara_speed, 0.0f, 5.0f, accent);
            two("separación", v.niagara_emit, 0.02f, 0.5f, accent);
            // Three decimals: over 0.8 to 0.995, two decimals would show only about twenty
            // distinct values.
            three("contracción", v.niagara_squeeze, 0.8f, 0.995f, accent);
            two("estela", v.fx_trail, 0.5f, 0.995f, accent);
            break;
        case VisualMode::Windmill:
            section_header("ASPA", accent);
            two("giro", v.windmill_speed, -5.0f, 5.0f, accent);
            three("ancho de la franja", v.windmill_width, 0.005f, 0.5f, accent);
            count_slider_row("líneas por borde", v.windmill_edge_lines, 1, 4, accent);
            three("separación de líneas", v.windmill_edge_gap, 0.0f, 0.1f, accent);
            hint("Franja más angosta junta las líneas que giran.");
            break;
    }
}

void engine_second_section(VisualCfg& v, Color accent) {
    // Uses the same switch on v.preset as engine_first_section, so both columns always belong to
    // the same mode.
    switch (v.preset) {
        case VisualMode::WavyForm3:
            section_header("MOVIMIENTO", accent);
            two("variación", v.line_variation, 0.0f, 10.0f, accent);
            two("ritmo de variación", v.variation_speed, 0.0f, 5.0f, accent);
            two("suavizado", v.smoothing, 0.0f, 1.0f, accent);
            break;
        case VisualMode::WaveRing:
            section_header("MOVIMIENTO", accent);
            two("rotación", v.ring_rotation, -1.0f, 1.0f, accent);
            two("estela líquida", v.ring_trail, 0.5f, 0.995f, accent);
            two("flujo de la estela", v.ring_flow, 0.0f, 3.0f, accent);
            two("sensibilidad", v.sensitivity, 0.0f, 20.0f, accent);
            two("suavizado", v.smoothing, 0.0f, 1.0f, accent);
            hint("Rotación negativa gira al revés.");
            break;
        case VisualMode::Alchemy: alchemy_motion_section(v, accent); break;
        case VisualMode::Ambience:
            section_header("FLUJO", accent);
            two("velocidad", v.ambience_speed, 0.0f, 4.0f, accent);
            two("suavizado", v.smoothing, 0.0f, 1.0f, accent);
            break;
        case VisualMode::Scope:
            section_header("ESTELA", accent);
            two("estela", v.fx_trail, 0.5f, 0.995f, accent);
            // The range brackets 1, which the hint below calls still: values above 1 open and
            // values below close.
            three("expansión", v.scope_expand, 0.97f, 1.04f, accent);
            two("desenfoque", v.scope_blur, 0.0f, 3.0f, accent);
            hint("Expansión 1 = quieta; mayor se abre, menor se cierra.");
            break;
        case VisualMode::Hurricane:
            section_header("ESFERAS Y RAYOS", accent);
            two("tamaño de esferas", v.hurricane_sphere_size, 0.0f, 4.0f, accent);
            two("velocidad de esferas", v.hurricane_sphere_speed, 0.0f, 4.0f, accent);
            two("rayos", v.hurricane_bolts, 0.0f, 4.0f, accent);
            hint("Rayos en 0 los apaga.");
            break;
        case VisualMode::Niagara: niagara_lines_section(v, accent); break;
        case VisualMode::Windmill:
            section_header("NUBE", accent);
            two("estela", v.fx_trail, 0.5f, 0.995f, accent);
            two("difusión", v.windmill_blur, 0.0f, 5.0f, accent);
            three("amplitud de la onda", v.windmill_amplitude, 0.0f, 0.3f, accent);
            two("sensibilidad", v.sensitivity, 0.0f, 20.0f, accent);
            two("suavizado", v.smoothing, 0.0f, 1.0f, accent);
            break;
    }
}

// ---- "Luz" ---------------------------------------------------------------------------------

float& glow_of(VisualCfg& v) {
    // Returns a reference so that glow_section's slider writes the glow field of the current mode.
    // WavyForm3, Alchemy and Ambience each have their own field; every other mode, such as
    // WaveRing, Scope or Windmill, edits the shared fx_glow.
    switch (v.preset) {
        case VisualMode::WavyForm3: return v.glow;
        case VisualMode::Alchemy: return v.alchemy_glow;
        case VisualMode::Ambience: return v.ambience_glow;
        default: return v.fx_glow;
    }
}

void glow_section(VisualCfg& v, Color accent) {
    section_header("RESPLANDOR", accent);
    // Only brillo follows the mode; the threshold and radius are single fields shared by all
    // modes.
    two("brillo", glow_of(v), 0.0f, 6.0f, accent);
    two("umbral", v.bloom_threshold, 0.0f, 1.0f, accent);
    two("radio", v.bloom_radius, 0.0f, 1.0f, accent);
    hint("Umbral bajo: brilla todo. Alto: solo lo más intenso.");
}

void output_section(VisualCfg& v, Color accent) {
    section_header("SALIDA", accent);
    two("exposición", v.exposure, 0.1f, 3.0f, accent);
    two("contraste", v.contrast, 0.25f, 2.0f, accent);
    two("viñeta", v.vignette, 0.0f, 1.0f, accent);
}

// ---- "Color" -------------------------------------------------------------------------------

void color_mode_choice(VisualCfg& v, Color accent) {
    // current is read once, before either button is drawn, so a click changes v.color_mode but the
    // highlight shows the old mode until the next frame.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
    const ColorMode current = v.color_mode;
    const auto option = [&](std::string_view label, ColorMode value) {
        const Response r = current == value ? accent_button(label, accent) : text_button(label);
        if (r.clicked) v.color_mode = value;
    };
    option("Originales", ColorMode::Original);
    ImGui::SameLine();
    option("Personalizados", ColorMode::Custom);
    ImGui::PopStyleVar();
}

void preset_colors_section(VisualCfg& v, Color accent) {
    section_header("COLORES DEL PRESET", accent);
    color_mode_choice(v, accent);
    add_space(4.0f);
    // The three custom colours are greyed out unless the mode is Custom, but their stored values
    // are left untouched while Original is chosen.
    ImGui::BeginDisabled(v.color_mode != ColorMode::Custom);
    color_field("color 1", v.color_a);
    color_field("color 2", v.color_b);
    color_field("color 3", v.color_c);
    ImGui::EndDisabled();
    add_space(4.0f);
    two("ciclo de color", v.color_cycle, 0.0f, 4.0f, accent);
    add_space(6.0f);
    section_header("AJUSTE DE IMAGEN", accent);
    two("tono", v.hue_shift, 0.0f, 1.0f, accent);
    two("saturación", v.saturation, 0.0f, 2.0f, accent);
    color_field("tinte", v.tint);
    add_space(4.0f);
    two("fuerza del tinte", v.tint_amount, 0.0f, 1.0f, accent);
    color_field("fondo", v.background);
}

void framing_section(VisualCfg& v, Color accent) {
    section_header("ENCUADRE", accent);
    two("tamaño", v.scene_scale, 0.25f, 3.0f, accent);
    two("posición horizontal", v.offset_x, -0.5f, 0.5f, accent);
    two("posición vertical", v.offset_y, -0.5f, 0.5f, accent);
    add_space(6.0f);
    section_header("ESPEJO", accent);
    toggle_switch(v.mirror_x, "Reflejar izquierda a derecha", accent);
    toggle_switch(v.mirror_y, "Reflejar arriba a abajo", accent);
    add_space(8.0f);
    section_header("TIEMPO", accent);
    // 0 freezes the animation, which the hint below spells out; 4 is the top of the range.
    two("velocidad de la escena", v.time_scale, 0.0f, 4.0f, accent);
    hint("0 congela la animación; 2 la acelera al doble.");
}

// ---- "Mosaico" -----------------------------------------------------------------------------

void grid_copies_section(VisualCfg& v, Color accent) {
    section_header("COPIAS", accent);
    // Rows stay editable only while tiling is on. The left column is drawn first, so a flip of
    // this switch already takes effect in the right column's MEZCLA sliders within the same frame.
    toggle_switch(v.grid_tile, "Repetir en mosaico", accent);
    ImGui::BeginDisabled(!v.grid_tile);
    count_slider_row("filas", v.grid_tile_rows, 1, 12, accent);
    ImGui::EndDisabled();
}

void grid_blend_section(VisualCfg& v, Color accent) {
    section_header("MEZCLA", accent);
    // Checks the same grid_tile flag as the rows slider, so overlap and opacity are greyed out
    // together with it.
    ImGui::BeginDisabled(!v.grid_tile);
    two("solape", v.grid_tile_overlap, 0.0f, 1.0f, accent);
    two("opacidad", v.grid_tile_opacity, 0.0f, 1.0f, accent);
    ImGui::EndDisabled();
}

}  // namespace zintu::ui
