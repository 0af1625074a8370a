#include "ui/icon_drawing.h"

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

constexpr int kSamples = 4;  // per pixel and axis, for smooth edges

struct Rgba {
    double r, g, b, a;
};

// Signed distance to a rounded square of half-width h and corner radius r,
// centred at 0.5, 0.5 (negative inside).
double RoundedSquare(double u, double v, double h, double r) {
    const double qx = std::fabs(u - 0.5) - (h - r);
    const double qy = std::fabs(v - 0.5) - (h - r);
    const double ox = std::max(qx, 0.0);
    const double oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
}

bool InBox(double u, double v, double u0, double v0, double u1, double v1) {
    return u >= u0 && u <= u1 && v >= v0 && v <= v1;
}

// The arrow: a shaft and a head pointing down.
bool InArrow(double u, double v) {
    if (InBox(u, v, 0.42, 0.16, 0.58, 0.46)) return true;
    constexpr double kHeadTop = 0.42, kHeadTip = 0.70, kHalfWidth = 0.25;
    if (v < kHeadTop || v > kHeadTip) return false;
    const double half = kHalfWidth * (kHeadTip - v) / (kHeadTip - kHeadTop);
    return std::fabs(u - 0.5) <= half;
}

// The tray the arrow points into: a floor with two low walls.
bool InTray(double u, double v) {
    return InBox(u, v, 0.20, 0.76, 0.80, 0.86) || InBox(u, v, 0.20, 0.62, 0.30, 0.86) ||
           InBox(u, v, 0.70, 0.62, 0.80, 0.86);
}

Rgba Sample(double u, double v, double pixel) {
    const double edge = RoundedSquare(u, v, 0.47, 0.18);
    if (edge > 0) return {0, 0, 0, 0};
    if (InArrow(u, v) || InTray(u, v)) return {1, 1, 1, 1};
    // A lighter top fading to a deep blue, with a darker rim one pixel wide.
    const double t = std::clamp(v, 0.0, 1.0);
    Rgba c{0.20 - 0.10 * t, 0.60 - 0.28 * t, 0.92 - 0.30 * t, 1};
    if (edge > -pixel) c = {c.r * 0.6, c.g * 0.6, c.b * 0.7, 1};
    return c;
}

unsigned char Channel(double value) {
    return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

}  // namespace

// The icon at one size: straight (not premultiplied) RGBA, rows from the top.
std::vector<std::uint8_t> DrawUpdaterIconRgba(int size) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) *
                                     static_cast<std::size_t>(size) * 4);
    const double pixel = 1.0 / size;
    std::size_t at = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Rgba sum{0, 0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double u = (x + (sx + 0.5) / kSamples) * pixel;
                    const double v = (y + (sy + 0.5) / kSamples) * pixel;
                    const Rgba s = Sample(u, v, pixel);
                    sum = {sum.r + s.r * s.a, sum.g + s.g * s.a, sum.b + s.b * s.a, sum.a + s.a};
                }
            }
            const double n = kSamples * kSamples;
            const double k = sum.a > 0 ? 1.0 / sum.a : 0.0;
            pixels[at++] = Channel(sum.r * k);
            pixels[at++] = Channel(sum.g * k);
            pixels[at++] = Channel(sum.b * k);
            pixels[at++] = Channel(sum.a / n);
        }
    }
    return pixels;
}

}  // namespace vl
