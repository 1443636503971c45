#pragma once
// A headless ImGui context with the panel's fonts built: frames are fed pointer positions and
// buttons one by one, and the draw lists are read back.
#include <functional>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/layout.hpp"
#include "ui/style.hpp"

namespace zintu::uitest {

// The card's footer on a scene tab, laid out as the panel lays it out: "Salir", "Ocultar",
// "Deshacer", "Restablecer" and "Guardar" at its right end, the status line left of them.
inline ui::FooterLayout scene_tab_footer(const ui::Rect& footer) {
    using ui::Family;
    const auto w = [](std::string_view t) { return ui::text_button_width(ui::text_size(Family::Proportional, 11.0f, t).x); };
    const float widths[] = {w("Salir"), w("Ocultar"), w("Deshacer"), w("Restablecer"),
                            ui::accent_button_width(ui::text_size(Family::Proportional, 11.0f, "Guardar").x)};
    return ui::footer_layout(footer, widths);
}

class ImGuiHarness {
public:
    explicit ImGuiHarness(ImVec2 display = {800.0f, 600.0f}) {
        previous_ = ImGui::GetCurrentContext();
        ctx_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        ui::setup_ui_look();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    }
    ~ImGuiHarness() {
        ImGui::DestroyContext(ctx_);
        ImGui::SetCurrentContext(previous_);
    }
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    // One frame with the pointer at `mouse` and the primary button held or not; `body` runs
    // inside a plain full-screen window (or on its own with `own_window` false).
    void frame(ImVec2 mouse, bool down, const std::function<void()>& body, bool own_window = true) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        if (own_window) {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::PopStyleVar();
        }
        body();
        if (own_window) ImGui::End();
        ImGui::Render();
    }
    // Move, press, release at one point: a click.
    void click(ImVec2 at, const std::function<void()>& body, bool own_window = true) {
        frame(at, false, body, own_window);
        frame(at, true, body, own_window);
        frame(at, false, body, own_window);
    }

    // Whether a tooltip window was shown in the last frame.
    static bool tooltip_shown() {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) return true;
        return false;
    }
    // Whether any vertex of the last frame has this exact colour.
    static bool any_vertex_coloured(ImU32 colour) {
        const ImDrawData* data = ImGui::GetDrawData();
        if (!data) return false;
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == colour) return true;
        return false;
    }

private:
    ImGuiContext* previous_ = nullptr;
    ImGuiContext* ctx_ = nullptr;
};

}  // namespace zintu::uitest
