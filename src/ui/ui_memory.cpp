/*
 * Keeps texts and ints under ImGuiIDs, in one store for each ImGui context, created the first time
 * that context uses it. That first use also hooks the context's shutdown to erase its store. Reads
 * give null or the caller's fallback for an id with nothing kept; writes overwrite.
 */
#include "ui/ui_memory.hpp"

#include <map>

#include <imgui_internal.h>

namespace zintu::ui {

namespace {

struct Memory {
    std::map<ImGuiID, std::string> texts;
    std::map<ImGuiID, int> ints;
};

std::map<ImGuiContext*, Memory>& memories() {
    static std::map<ImGuiContext*, Memory> all;
    return all;
}

Memory& memory() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    // try_emplace adds an empty store only on a context's first use, so the shutdown hook is
    // registered once per context.
    auto [it, inserted] = memories().try_emplace(ctx);
    if (inserted) {
        // A later context may reuse the address: the memory goes with its context.
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = [](ImGuiContext* c, ImGuiContextHook*) { memories().erase(c); };
        ImGui::AddContextHook(ctx, &hook);
    }
    return it->second;
}

}  // namespace

std::string* remembered_text(ImGuiID id) {
    auto& texts = memory().texts;
    const auto it = texts.find(id);
    // std::map nodes never move on insert, so this pointer stays valid until the context's
    // shutdown erases its store.
    return it == texts.end() ? nullptr : &it->second;
}

std::string& remember_text(ImGuiID id, std::string text) { return memory().texts[id] = std::move(text); }

int remembered_int(ImGuiID id, int fallback) {
    auto& ints = memory().ints;
    const auto it = ints.find(id);
    return it == ints.end() ? fallback : it->second;
}

void remember_int(ImGuiID id, int value) { memory().ints[id] = value; }

}  // namespace zintu::ui
