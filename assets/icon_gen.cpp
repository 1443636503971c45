// Draws the 256 x 256 RGBA window icon and writes it as PNG: a dark rounded tile with a
// glowing waveform across it. Run at build time; the output is embedded in the program.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <stb_image_write.h>

namespace {

constexpr int kSize = 256;

struct Rgba {
    float r, g, b, a;
};

// Coverage of a rounded square of half-size `half` and corner radius `radius` at (x, y).
float rounded_square(float x, float y, float half, float radius) {
    float qx = std::fabs(x) - (half - radius);
    float qy = std::fabs(y) - (half - radius);
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
    return std::clamp(0.5f - outside, 0.0f, 1.0f);
}

// The waveform: a sine burst under an envelope, in tile coordinates (y up, -1..1).
float wave(float x) {
    float envelope = std::exp(-3.2f * x * x);
    return 0.55f * envelope * std::sin(x * 9.0f) + 0.12f * envelope * std::sin(x * 23.0f + 0.7f);
}

// Source-over blend of a straight-alpha colour onto a straight-alpha pixel.
void blend(Rgba& dst, Rgba src) {
    float out_a = src.a + dst.a * (1.0f - src.a);
    if (out_a <= 0.0f) {
        dst = {0, 0, 0, 0};
        return;
    }
    auto mix = [&](float s, float d) { return (s * src.a + d * dst.a * (1.0f - src.a)) / out_a; };
    dst = {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), out_a};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    std::vector<Rgba> img(kSize * kSize, Rgba{0, 0, 0, 0});
    const float scale = kSize / 2.0f;
    for (int py = 0; py < kSize; ++py) {
        for (int px = 0; px < kSize; ++px) {
            Rgba& p = img[py * kSize + px];
            // Pixel centre in pixels from the tile centre.
            float cx = px + 0.5f - scale;
            float cy = py + 0.5f - scale;
            float tile = rounded_square(cx, cy, 120.0f, 44.0f);
            if (tile <= 0.0f) continue;
            // Background: deep violet to midnight blue, top to bottom.
            float t = (py + 0.5f) / kSize;
            blend(p, {0.16f - 0.10f * t, 0.06f + 0.02f * t, 0.30f - 0.05f * t, tile});

            // Tile coordinates, y up.
            float x = cx / 104.0f;
            float y = -cy / 104.0f;
            if (std::fabs(x) > 1.0f) continue;
            // Vertical distance to the curve, corrected by its slope so the line keeps its width.
            float h = 1e-3f;
            float slope = (wave(x + h) - wave(x - h)) / (2.0f * h);
            float d = std::fabs(y - wave(x)) / std::sqrt(1.0f + slope * slope) * 104.0f;  // pixels
            float fade = std::clamp((1.0f - std::fabs(x)) * 6.0f, 0.0f, 1.0f);
            // Colour runs from cyan on the left to magenta on the right.
            float u = (x + 1.0f) * 0.5f;
            Rgba line{0.20f + 0.75f * u, 0.90f - 0.60f * u, 1.0f, 1.0f};
            float glow = std::exp(-d * d / 180.0f) * 0.55f * fade;
            blend(p, {line.r, line.g, line.b, glow * tile});
            float core = std::clamp(5.0f - d, 0.0f, 1.0f) * fade;
            blend(p, {0.5f + 0.5f * line.r, 0.5f + 0.5f * line.g, 1.0f, core * tile});
        }
    }
    std::vector<unsigned char> bytes(kSize * kSize * 4);
    for (std::size_t i = 0; i < img.size(); ++i) {
        const Rgba& p = img[i];
        auto to8 = [](float v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        bytes[i * 4 + 0] = to8(p.r);
        bytes[i * 4 + 1] = to8(p.g);
        bytes[i * 4 + 2] = to8(p.b);
        bytes[i * 4 + 3] = to8(p.a);
    }
    if (!stbi_write_png(argv[1], kSize, kSize, 4, bytes.data(), kSize * 4)) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
