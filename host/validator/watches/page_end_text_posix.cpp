/*
 * Maps whole pages plus one more, closes the last one, and places the text so that its zero ends
 * the readable part.
 */
#include "host/validator/watches/page_end_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace kerrow::validator {

PageEndText::PageEndText(const std::string& text) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, zero included: with 4096-byte pages, 4095 characters take one page
    // and 4096 take two.
    const std::size_t readable = (text.size() + 1 + page - 1) / page * page;
    void* region =
        mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        return;
    }
    // Recorded before the protection step, so the destructor unmaps the region even when that step
    // fails and the text stays null.
    region_ = region;
    size_ = readable + page;
    auto* base = static_cast<char*>(region);
    if (mprotect(base + readable, page, PROT_NONE) != 0) {
        return;
    }
    char* copy = base + readable - (text.size() + 1);
    std::memcpy(copy, text.c_str(), text.size() + 1);
    text_ = copy;
}

PageEndText::~PageEndText() {
    if (region_ != nullptr) {
        munmap(region_, size_);
    }
}

} // namespace kerrow::validator
