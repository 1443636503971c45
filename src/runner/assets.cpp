/*
 * Hands out the built-in icon and fonts as spans over linked-in byte arrays, decodes the icon to
 * RGBA pixels with stb_image, and reads run-time font files once per path, caching their bytes for
 * the rest of the process. font_file records every name it is given so that is_font_file can later
 * pick out the optional fonts; both share files_lock. add_embedded_font feeds any of these spans
 * to an ImGui atlas without giving it ownership, which works because neither the static arrays nor
 * the cached vectors ever go away.
 */
#include "runner/assets.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <stb_image.h>

#include "runner/font_check.hpp"
#include "util/log.hpp"

extern "C" {
extern const unsigned char zintu_icon_png[];
extern const unsigned long zintu_icon_png_size;
extern const unsigned char zintu_font_outfit[];
extern const unsigned long zintu_font_outfit_size;
extern const unsigned char zintu_font_instrument[];
extern const unsigned long zintu_font_instrument_size;
extern const unsigned char zintu_font_geist_mono[];
extern const unsigned long zintu_font_geist_mono_size;
}

namespace zintu::runner {

std::span<const std::uint8_t> embedded_icon_png() { return {zintu_icon_png, zintu_icon_png_size}; }

Result<IconData> decode_icon_png(std::span<const std::uint8_t> png) {
    if (png.empty()) return fail("datos de imagen vacíos");
    int w = 0, h = 0, channels = 0;
    // Asking for 4 channels makes stb convert any PNG to RGBA whatever its own channel count;
    // `channels` receives the file's original count and is not used.
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        return fail(reason ? reason : "formato de imagen no reconocido");
    }
    IconData icon;
    icon.width = static_cast<std::uint32_t>(w);
    icon.height = static_cast<std::uint32_t>(h);
    // The buffer holds w*h*4 bytes because of the forced 4 channels: a 32x32 icon gives 4096
    // bytes. Widening w to size_t first keeps the product out of int arithmetic.
    icon.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return icon;
}

EmbeddedFont font_outfit() { return {"outfit", {zintu_font_outfit, zintu_font_outfit_size}}; }
EmbeddedFont font_instrument() { return {"instrument", {zintu_font_instrument, zintu_font_instrument_size}}; }
EmbeddedFont font_geist_mono() { return {"geist-mono", {zintu_font_geist_mono, zintu_font_geist_mono_size}}; }

namespace {

std::mutex files_lock;
// The names fonts read from files were given.
std::set<std::string, std::less<>>& file_font_names() {
    static std::set<std::string, std::less<>> names;
    return names;
}

}  // namespace

EmbeddedFont font_file(std::string_view name, const std::string& path) {
    // Keyed by path, so one file given under two names is read once. A file that is unreadable or
    // damaged is cached as empty bytes, so it is neither tried nor logged again.
    static std::map<std::string, std::vector<std::uint8_t>> read;
    const std::lock_guard guard(files_lock);
    // The name is recorded even when the file fails, so is_font_file still answers true for it.
    file_font_names().emplace(name);
    auto it = read.find(path);
    if (it == read.end()) {
        std::vector<std::uint8_t> bytes;
        // A file that cannot be opened leaves bytes empty and takes the same path as an empty
        // file.
        if (std::ifstream in{path, std::ios::binary}) bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.empty()) {
            log::get("zintu::runner")
                ->warn("No se pudo leer la fuente {} ({}): el panel sigue sin ella", path, name);
        } else if (auto usable = check_font_data(bytes); !usable) {
            // A damaged file is as good as a missing one: the atlas never sees it.
            log::get("zintu::runner")
                ->warn("La fuente {} ({}) está dañada: {:#}: el panel sigue sin ella", path, name, usable.error());
            bytes.clear();
        }
        it = read.emplace(path, std::move(bytes)).first;
    }
    // The span points into the map's vector, which stays in place because map nodes never move and
    // no entry is removed. The name view is returned as given, so it must outlive the result; the
    // fallbacks pass literals.
    return {name, it->second};
}

bool is_font_file(std::string_view name) {
    const std::lock_guard guard(files_lock);
    return file_font_names().contains(name);
}

EmbeddedFont font_fallback_text() {
    return font_file("dejavu-sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}
EmbeddedFont font_fallback_emoji() {
    return font_file("symbola", "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf");
}

ImFont* add_embedded_font(ImFontAtlas& atlas, const EmbeddedFont& font, float size_pixels,
                          const ImFontConfig* config) {
    if (font.ttf.empty()) return nullptr;
    ImFontConfig cfg = config ? *config : ImFontConfig();
    // Forced off whatever the caller's config says, because the bytes belong to static storage or
    // to font_file's cache.
    cfg.FontDataOwnedByAtlas = false;
    // A name set in the caller's config is kept. Otherwise the font's name is copied in, cut to
    // sizeof(Name)-1 characters so the terminator still fits.
    if (cfg.Name[0] == '\0') {
        auto n = std::min(font.name.size(), sizeof(cfg.Name) - 1);
        std::memcpy(cfg.Name, font.name.data(), n);
        cfg.Name[n] = '\0';
    }
    // ImGui only reads the data when the atlas does not own it.
    void* data = const_cast<std::uint8_t*>(font.ttf.data());
    return atlas.AddFontFromMemoryTTF(data, static_cast<int>(font.ttf.size()), size_pixels, &cfg);
}

}  // namespace zintu::runner
