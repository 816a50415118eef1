/*
 * Draws the bar over itself on one line of stderr, and only when the whole percentage changes.
 */
#include "host/cli/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace kerrow::cli {

ProgressBar::ProgressBar(std::string label, int64_t total, int64_t shownFrom)
    : label_(std::move(label)), total_(total),
      shown_(total > 0 && total >= shownFrom && isatty(STDERR_FILENO) == 1) {
    draw();
}

ProgressBar::~ProgressBar() {
    if (shown_) {
        std::fputs("\r\033[K", stderr);
    }
}

void ProgressBar::advance(int64_t done) {
    done_ = std::min(done_ + done, total_);
    draw();
}

void ProgressBar::draw() {
    if (!shown_) {
        return;
    }
    // shown_ is true only for a total above 0, so this cannot divide by zero.
    const int percent = static_cast<int>(done_ * 100 / total_);
    if (percent == shownPercent_) {
        return; // a terminal redrawn every block would cost more than the shaping
    }
    shownPercent_ = percent;
    constexpr int kWidth = 40;
    // At 50 percent this is 20: the first 20 characters of the string of hashes are printed, then
    // 20 spaces.
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled,
                 "########################################", kWidth - filled, "", percent);
    std::fflush(stderr);
}

} // namespace kerrow::cli
