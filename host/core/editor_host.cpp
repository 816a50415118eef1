/*
 * Carries calls from the host to the editor's record and answers the requests that come back, with
 * the pin map as the shared state between them. A write from either side ends in changeText or
 * changeBits, which stores it and raises a notice if it counts as a change. The delivery mode
 * decides whether the notice goes out at once or is queued. Each host-driven call is counted in
 * depth_, so queued notices can wait until the outermost one has ended.
 */
#include "host/core/editor_host.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kerrow::host {

namespace {

// pinText returns a reference, so a pin without an entry needs a string that outlives the call.
const std::string kNoText;

} // namespace

// A nested call takes depth_ from 2 to 1 and delivers nothing; the one that brings it to 0 does.
EditorHost::Call::~Call() {
    if (--host_.depth_ == 0 && host_.delivery == NoticeDelivery::AfterRequest) {
        host_.deliverNotices();
    }
}

EditorHost::~EditorHost() {
    // Nothing is told of changes once the host goes.
    notices_.clear();
    // Must come before close(), whose requests can still change pins and raise notices.
    pinChangeNotice = nullptr;
    if (record_ != nullptr) {
        close();
    }
}

void EditorHost::attach(GuiPlugRecord* record) {
    record_ = record;
}

intptr_t EditorHost::dispatch(GuiOpcode opcode, intptr_t index, int32_t value, void* ptr,
                              float opt) {
    return dispatchRaw(static_cast<int32_t>(opcode), index, value, ptr, opt);
}

intptr_t EditorHost::dispatchRaw(int32_t opcode, intptr_t index, int32_t value, void* ptr,
                                 float opt) {
    // Kept in a local because Close clears record_ before the entry runs. Requests made during the
    // close can then raise notices, but their dispatches find no record and return 0.
    GuiPlugRecord* record = record_;
    if (record == nullptr) {
        return 0;
    }
    // Destroyed after the entry has returned, so after-request notices go out before the caller
    // gets the result.
    const Call call(*this);
    if (opcode == static_cast<int32_t>(GuiOpcode::Close)) {
        record_ = nullptr;
    }
    return record->dispatchEntry(record, opcode, index, value, ptr, opt);
}

void EditorHost::initialise(bool flag) {
    dispatch(GuiOpcode::Initialise, flag ? 1 : 0);
}

void EditorHost::paint(intptr_t drawingContext) {
    // The editor gets its own copy of the record, as with every record the host lends.
    ViewSize view = viewSize_;
    dispatch(GuiOpcode::Paint, drawingContext, 0, &view);
}

void EditorHost::mouseDown(int32_t x, int32_t y) {
    ViewSize view = viewSize_;
    dispatch(GuiOpcode::MouseDown, x, y, &view);
}

void EditorHost::mouseMove(int32_t x, int32_t y) {
    ViewSize view = viewSize_;
    dispatch(GuiOpcode::MouseMove, x, y, &view);
}

void EditorHost::mouseUp(int32_t x, int32_t y) {
    ViewSize view = viewSize_;
    dispatch(GuiOpcode::MouseUp, x, y, &view);
}

void EditorHost::close() {
    dispatch(GuiOpcode::Close);
}

const std::string& EditorHost::pinText(int32_t pin) const {
    auto found = pins_.find(pin);
    return found != pins_.end() ? found->second.text : kNoText;
}

int32_t EditorHost::pinInt(int32_t pin) const {
    auto found = pins_.find(pin);
    return found != pins_.end() ? found->second.bits : 0;
}

// Reinterprets the stored bits without converting: 1065353216 reads as 1.0f.
float EditorHost::pinFloat(int32_t pin) const {
    return std::bit_cast<float>(pinInt(pin));
}

void EditorHost::setPinText(int32_t index, const std::string& text) {
    const Call call(*this);
    changeText(index, text.c_str());
}

void EditorHost::setPinFloat(int32_t index, float value) {
    const Call call(*this);
    pin(index).isFloat = true;
    changeBits(index, std::bit_cast<int32_t>(value));
}

// Leaves isFloat as it is, so a pin once marked float stays one.
void EditorHost::setPinInt(int32_t index, int32_t value) {
    const Call call(*this);
    changeBits(index, value);
}

// Stores the text before the notice, so whoever hears of the change already reads the new one.
void EditorHost::changeText(int32_t index, const char* text) {
    Pin& p = pin(index);
    const bool changed = p.text != text;
    p.text = text;
    if (changed || reportEveryWrite) {
        notice(index);
    }
}

// Compares bits, not numbers: 0.0f to -0.0f is a change, while the same NaN written again is not.
void EditorHost::changeBits(int32_t index, int32_t bits) {
    Pin& p = pin(index);
    const bool changed = p.bits != bits;
    p.bits = bits;
    if (changed || reportEveryWrite) {
        notice(index);
    }
}

void EditorHost::notice(int32_t index) {
    if (delivery == NoticeDelivery::InsideRequest) {
        deliver(index);
    } else {
        // Repeats are kept: two changes of one pin give two notices.
        notices_.push_back(index);
    }
}

void EditorHost::deliver(int32_t index) {
    if (pinChangeNotice) {
        pinChangeNotice(index);
    }
    dispatch(GuiOpcode::PinChanged, index);
}

void EditorHost::deliverNotices() {
    // Counted as a call of its own, so the dispatches below do not deliver again.
    ++depth_;
    for (int round = 0; round < kMaxNoticeRounds && !notices_.empty(); ++round) {
        // Notices raised during a round land in the emptied queue and wait for the next round, so
        // the loop below never walks a growing deque. What is left after the last round stays
        // queued.
        std::deque<int32_t> now;
        now.swap(notices_);
        for (int32_t index : now) {
            deliver(index);
        }
    }
    --depth_;
}

size_t EditorHost::countOf(GuiRequest request) const {
    const auto opcode = static_cast<size_t>(request);
    return opcode < counts_.size() - 1 ? counts_[opcode] : 0;
}

// As unsigned, a negative opcode becomes large and falls into the last slot with the others:
// opcodes 0 to 31 have their own, -1 and 32 share slot 32.
intptr_t EditorHost::editorRequest(const Request& request) {
    const auto opcode = static_cast<uint32_t>(request.opcode);
    ++counts_[opcode < counts_.size() - 1 ? opcode : counts_.size() - 1];
    return answer(request);
}

intptr_t EditorHost::audioRequest(const Request&) {
    return 0;
}

intptr_t EditorHost::answer(const Request& request) {
    // Pin indices and sizes are numbers: the low 32 bits of their words.
    const auto index = static_cast<int32_t>(request.index);
    switch (static_cast<GuiRequest>(request.opcode)) {
    case GuiRequest::SetSize:
        viewSize_ = ViewSize{index, request.value};
        return 0;
    case GuiRequest::SetPinText:
        if (request.ptr != nullptr) {
            changeText(index, static_cast<const char*>(request.ptr));
        }
        return 0;
    case GuiRequest::GetPinText:
        // The editor gets the host's own characters, valid until this pin's text is next changed.
        // An unknown pin gains an empty entry here.
        return reinterpret_cast<intptr_t>(pin(index).text.c_str());
    case GuiRequest::GetPinValue:
        if (request.ptr != nullptr) {
            // Copies the four bytes as they are; the editor reads them as an integer or a float.
            std::memcpy(request.ptr, &pin(index).bits, sizeof(int32_t));
        }
        return 0;
    case GuiRequest::SetPinValue:
        changeBits(index, pin(index).isFloat ? std::bit_cast<int32_t>(request.opt) : request.value);
        return 0;
    case GuiRequest::GetPinWideText:
        return answerWideText(request);
    default:
        return 0;
    }
}

// The pin's text widened character by character: first its size with the terminating zero,
// then as much of it as the editor's buffer holds.
intptr_t EditorHost::answerWideText(const Request& request) {
    const std::string& text = pin(static_cast<int32_t>(request.index)).text;
    if (request.value <= 0 || request.ptr == nullptr) {
        return static_cast<intptr_t>(text.size() + 1);
    }
    auto* buffer = static_cast<char16_t*>(request.ptr);
    // One place is kept for the zero: "hello" into a buffer of 4 gives "hel" and the terminator.
    const size_t count = std::min(text.size(), static_cast<size_t>(request.value) - 1);
    for (size_t i = 0; i < count; ++i) {
        // Through unsigned char, byte 0xE9 widens to 0x00E9 rather than to a sign-extended 0xFFE9.
        buffer[i] = static_cast<unsigned char>(text[i]);
    }
    buffer[count] = u'\0';
    return 0;
}

} // namespace kerrow::host
