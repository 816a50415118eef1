/*
 * Commits whole pages plus one more, bars access to the last one, and places the text so that its
 * zero ends the readable part.
 */
#include "host/validator/watches/page_end_text.h"

#include <windows.h>

#include <cstring>

namespace kerrow::validator {

PageEndText::PageEndText(const std::string& text) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    // Counts the zero and rounds up to whole pages, so even an empty text gets one readable page.
    const std::size_t readable = (text.size() + 1 + page - 1) / page * page;
    void* region = VirtualAlloc(nullptr, readable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (region == nullptr) {
        return;
    }
    // Kept before the protection step, so a failure there leaves the text null but the region
    // still gets released.
    region_ = region;
    size_ = readable + page;
    auto* base = static_cast<char*>(region);
    DWORD previous = 0;
    if (!VirtualProtect(base + readable, page, PAGE_NOACCESS, &previous)) {
        return;
    }
    char* copy = base + readable - (text.size() + 1);
    std::memcpy(copy, text.c_str(), text.size() + 1);
    text_ = copy;
}

PageEndText::~PageEndText() {
    if (region_ != nullptr) {
        // MEM_RELEASE frees the whole reservation and requires a size of 0.
        VirtualFree(region_, 0, MEM_RELEASE);
    }
}

} // namespace kerrow::validator
