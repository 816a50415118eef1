#pragma once
// Beside the editor's view: the transfer curve the audio half applies, and the peak levels
// of IN and OUT. Drawn into plain pixels, which each build puts on its window its own way.

#include "host/play/play_session.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kerrow::play {

class SidePanel {
public:
    // A panel as tall as the window's client area.
    explicit SidePanel(int32_t height);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    void showCurve(const std::array<float, kCurveEntries>& curve) { curve_ = curve; }
    // Levels in samples; the bars fall back slowly, as meters do.
    void showLevels(PlaySession::Levels levels);
    // 0x00RRGGBB, rows from the top.
    const std::vector<uint32_t>& draw();

private:
    void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
    void text(int32_t x, int32_t y, const char* letters, uint32_t colour);
    void meter(int32_t x, const char* label, float level, uint32_t colour);

    int32_t width_;
    int32_t height_;
    int32_t plotSide_;
    std::array<float, kCurveEntries> curve_{};
    float shownIn_ = 0.0f;
    float shownOut_ = 0.0f;
    std::vector<uint32_t> pixels_;
};

} // namespace kerrow::play
