#pragma once
// Texts and small numbers the tab bodies keep between frames, per ImGui context, forgotten
// when the context is destroyed (ImGui's own storage holds only numbers and pointers).
#include <string>

#include <imgui.h>

namespace zintu::ui {

// The text kept under `id`, or null when none is kept yet.
std::string* remembered_text(ImGuiID id);
// Keeps `text` under `id` and gives the kept text, for the widget to edit in place.
std::string& remember_text(ImGuiID id, std::string text);
int remembered_int(ImGuiID id, int fallback);
void remember_int(ImGuiID id, int value);

}  // namespace zintu::ui
