#pragma once
// A copy of a text whose terminating zero is the last byte before a page no one may read:
// a reader that looks one byte past the zero faults at once.

#include <cstddef>
#include <string>

namespace kerrow::validator {

class PageEndText {
public:
    explicit PageEndText(const std::string& text);
    ~PageEndText();
    PageEndText(const PageEndText&) = delete;
    PageEndText& operator=(const PageEndText&) = delete;

    // Null when the system gave no such memory.
    const char* c_str() const { return text_; }

private:
    void* region_ = nullptr;
    std::size_t size_ = 0;
    const char* text_ = nullptr;
};

} // namespace kerrow::validator
