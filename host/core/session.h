#pragma once
// A placed module with plain hosts of its own, every change crossing at once on the caller's
// thread: what the command line runs, and the tests' module in one piece. Use:
//
//   host::SharedTables tables;                    // one store for all sessions of a host
//   host::Session session(library, tables, {.handle = 1});
//   session.setInputStatus(PinStatus::Streaming); // the input is a stream, not one value
//   session.process(input, output);               // in blocks of the block size
//   session.editor().mouseDown(x, y);             // the user at the editor
//
// Sessions given the same handle share one table of the store, and so one curve. The library
// and the store must outlive the session.

#include "host/core/audio_host.h"
#include "host/core/editor_host.h"
#include "host/core/module_library.h"
#include "host/core/placed_module.h"
#include "host/core/shared_tables.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kerrow::host {

class Session final {
public:
    struct Options {
        EditorHost::NoticeDelivery delivery = EditorHost::NoticeDelivery::InsideRequest;
        // Report a write of the value a pin already holds as a change too.
        bool reportEveryWrite = false;
        // The answer to GetHandle: sessions with one handle share one table.
        int32_t handle = 0;
        int32_t blockSize = 1024;
        std::optional<float> sampleRate = std::nullopt;
        std::string curve = {}; // empty: the editor's default
    };

    // Throws PlacingError when the library's module cannot be placed.
    Session(const ModuleLibrary& library, SharedTables& tables, const Options& options);

    // The placed module's own, for short.
    int32_t pinIndex(std::string_view name) const { return module_.pinIndex(name); }
    void setPinText(int32_t pin, const std::string& text) { module_.setPinText(pin, text); }
    void setPinValue(int32_t pin, int32_t value) { module_.setPinValue(pin, value); }
    const std::string& pinText(int32_t pin) const { return module_.pinText(pin); }
    void setInputStatus(PinStatus status) { module_.setInputStatus(status); }
    void process(std::span<const float> input, std::span<float> output) {
        module_.process(input, output);
    }
    bool sleeping() const { return module_.sleeping(); }

    PlacedModule& module() { return module_; }
    const PlacedModule& module() const { return module_; }
    AudioHost& audio() { return audio_; }
    EditorHost& editor() { return editor_; }
    const AudioHost& audio() const { return audio_; }
    const EditorHost& editor() const { return editor_; }

private:
    static AudioHost& configured(AudioHost& audio, const Options& options);
    static EditorHost& configured(EditorHost& editor, const Options& options);

    AudioHost audio_; // declared first: goes last
    EditorHost editor_;
    CrossAtOnce atOnce_;
    PlacedModule module_;
};

} // namespace kerrow::host
