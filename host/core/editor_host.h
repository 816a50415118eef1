#pragma once
// Plays the host for one editor-side object: holds the pins' texts and values, answers the
// editor's requests, paints the editor into canvases, and tells both halves of the module
// when a pin changes, inside the request that changed it or after it returns. It counts the
// requests but keeps no record of them (RecordingEditorHost does, for tests and the
// validator), so a user can drive it for hours.

#include "frame/editor_interface.h"
#include "host/core/editor_canvas.h"
#include "host/core/host_endpoint.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kerrow::host {

class EditorHost : public HostEndpoint {
public:
    enum class NoticeDelivery {
        InsideRequest, // before the request that changed the pin returns
        AfterRequest,  // once the host's outermost call into the editor has returned
        WhenAsked,     // held until deliverNotices
    };

    // Rounds of after-request notices one delivery runs before it leaves the rest pending:
    // an editor that answers every notice with a change would otherwise never let go.
    static constexpr int kMaxNoticeRounds = 64;

    EditorHost() = default;
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;
    ~EditorHost() override;

    NoticeDelivery delivery = NoticeDelivery::InsideRequest;
    // Reports every write of a pin, also one that leaves it as it was.
    bool reportEveryWrite = false;
    // Hears every change notice just before the editor does: where the audio side is told.
    std::function<void(int32_t pin)> pinChangeNotice;

    // Takes over an object made with hostCallback and handle(); closes it on destruction.
    void attach(GuiPlugRecord* record);
    GuiPlugRecord* record() const { return record_; }
    void* owner() const { return record_ != nullptr ? record_->owner : nullptr; }

    intptr_t dispatch(GuiOpcode opcode, intptr_t index = 0, int32_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    intptr_t dispatchRaw(int32_t opcode, intptr_t index = 0, int32_t value = 0, void* ptr = nullptr,
                         float opt = 0.0f);
    void initialise(bool flag = true);
    // Paint and the mouse carry the view size.
    void paint(const Canvas& canvas) { paint(canvas.drawingContext()); }
    void paint(intptr_t drawingContext);
    void mouseDown(int32_t x, int32_t y);
    void mouseMove(int32_t x, int32_t y);
    void mouseUp(int32_t x, int32_t y);
    // Opcode 1; the record is gone afterwards.
    void close();

    // The editor's SetSize (index width, value height), until a test sets another.
    ViewSize viewSize() const { return viewSize_; }
    void setViewSize(ViewSize size) { viewSize_ = size; }
    size_t redrawCount() const { return countOf(GuiRequest::Redraw); }

    // Pins as the host holds them; a pin never written holds "" and 0. Setting one here is a
    // change from the host's side and is reported as the editor's writes are.
    const std::string& pinText(int32_t pin) const;
    void setPinText(int32_t pin, const std::string& text);
    // Before the editor is initialised: a text the pin holds from the start, told to no one.
    void holdText(int32_t pin, const std::string& text) { pins_[pin].text = text; }
    int32_t pinInt(int32_t pin) const;
    float pinFloat(int32_t pin) const;
    // Marks the pin as a float pin: the editor's SetPinValue then stores its `opt`.
    void setPinFloat(int32_t pin, float value);
    void setPinInt(int32_t pin, int32_t value);

    size_t pendingNotices() const { return notices_.size(); }
    // Delivers held notices now, those they cause included, up to kMaxNoticeRounds.
    void deliverNotices();

    // Requests of that kind since the last clearCounts(); counting allocates nothing.
    size_t countOf(GuiRequest request) const;
    virtual void clearCounts() { counts_.fill(0); }

    intptr_t editorRequest(const Request& request) override;
    // No audio-side object is served here.
    intptr_t audioRequest(const Request& request) override;

protected:
    // The answer to one request.
    virtual intptr_t answer(const Request& request);

private:
    struct Pin {
        std::string text;
        int32_t bits = 0; // the 32-bit value, an integer or a float's bits
        bool isFloat = false;
    };

    // Host-driven calls nest; after-request notices wait for the outermost one to end.
    class Call {
    public:
        explicit Call(EditorHost& host) : host_(host) { ++host_.depth_; }
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        EditorHost& host_;
    };

    Pin& pin(int32_t index) { return pins_[index]; }
    void changeText(int32_t pin, const char* text);
    void changeBits(int32_t pin, int32_t bits);
    void notice(int32_t pin);
    void deliver(int32_t pin);
    intptr_t answerWideText(const Request& request);

    GuiPlugRecord* record_ = nullptr;
    ViewSize viewSize_{0, 0};
    std::map<int32_t, Pin> pins_;
    std::deque<int32_t> notices_;
    int depth_ = 0;
    std::array<uint32_t, 33> counts_{}; // by opcode; the last one counts all others
};

} // namespace kerrow::host
