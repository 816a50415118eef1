#pragma once
// A one-line progress bar on stderr, drawn only when stderr is a terminal and the work is
// long enough to wait for; piped or redirected, it prints nothing.

#include <cstdint>
#include <string>

namespace kerrow::cli {

class ProgressBar {
public:
    // `total` units of work; shown when stderr is a terminal and total >= `shownFrom`.
    ProgressBar(std::string label, int64_t total, int64_t shownFrom);
    // Clears the line, so that later messages start on a clean one.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void advance(int64_t done);

private:
    void draw();

    std::string label_;
    int64_t total_;
    int64_t done_ = 0;
    int shownPercent_ = -1;
    bool shown_;
};

} // namespace kerrow::cli
