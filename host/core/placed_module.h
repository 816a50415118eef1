#pragma once
// One module placed in our host, as every program of ours places one:
//
//   host::AudioHost audio(tables);     // the program's hosts, plain or its own kind
//   host::EditorHost editor;           // none for a program without the editor
//   host::CrossAtOnce atOnce;          // how a curve reaches the audio half
//   host::PlacedModule module(library, audio, &editor, atOnce, {.curve = text});
//   module.process(input, output);     // the audio half's thread
//   editor.mouseDown(x, y);            // the editor's thread; a new curve crosses
//
// It loads nothing: it makes the halves from a loaded library on the hosts it is given,
// learns the pins, finds "shape" and the audio pins, starts the module and initialises the
// editor, which writes its default curve onto an empty "shape". From then on every change the
// editor's side holds crosses to the audio half through the program's CurveCrossing; while
// the module is being placed, before anything plays, changes cross at once. The library, the
// hosts and the crossing must outlive it; it closes both halves when it goes, the editor first.

#include "frame/audio_interface.h"
#include "frame/host_callback.h"
#include "frame/real_time.h"
#include "host/core/audio_host.h"
#include "host/core/editor_host.h"
#include "host/core/module_library.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kerrow::host {

class PlacedModule;

// How a change the editor's side holds reaches the audio half: the one part of placing a
// module that differs between programs. The command line and the validator carry it at once,
// on their one thread; play hands the curve to its audio thread.
class CurveCrossing {
public:
    virtual ~CurveCrossing() = default;
    // Editor's side: "shape" holds `text` now. The audio half takes it with
    // PlacedModule::applyCurve, on whichever thread it runs.
    virtual void carryCurve(PlacedModule& module, const std::string& text) = 0;
    // Editor's side: another input pin changed. Carried at once unless a crossing says not.
    virtual void carryPin(PlacedModule& module, int32_t pin);
};

// Every change applied on the editor's thread, before the request that made it returns.
class CrossAtOnce final : public CurveCrossing {
public:
    void carryCurve(PlacedModule& module, const std::string& text) override;
};

// Why a library's module cannot be placed.
class PlacingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PlacedModule {
public:
    struct Setup {
        // The callback both halves are made with: a program's own, wrapping hostCallback.
        HostCallback callback = &hostCallback;
        int32_t blockSize = 1024;
        // Told to the audio half before it opens, when given.
        std::optional<float> sampleRate = std::nullopt;
        // The curve known at placing: on "shape" before the module opens, so that its table
        // is built once. Empty or none: the editor's default.
        std::string curve = {};
    };

    // Throws PlacingError when the library makes no object of a kind asked for, or its module
    // lacks "shape", an audio input or an audio output.
    PlacedModule(const ModuleLibrary& library, AudioHost& audio, EditorHost* editor,
                 CurveCrossing& crossing, const Setup& setup);
    ~PlacedModule();
    PlacedModule(const PlacedModule&) = delete;
    PlacedModule& operator=(const PlacedModule&) = delete;

    AudioHost& audio() { return audio_; }
    const AudioHost& audio() const { return audio_; }
    // Null for a module placed without its editor.
    EditorHost* editor() { return editor_; }
    const EditorHost* editor() const { return editor_; }

    // The pins both halves use by index: "shape" (the text input of that name, else the first
    // text input) and the first audio input and output.
    int32_t shapePin() const { return shapePin_; }
    int32_t signalIn() const { return signalIn_; }
    int32_t signalOut() const { return signalOut_; }
    // The pin's index in the module's pin list, or -1.
    int32_t pinIndex(std::string_view name) const;

    // The host's own change of a pin (a preset, a user's value): held on the editor's side
    // and carried like the editor's own, or applied to the audio half without an editor.
    void setPinText(int32_t pin, const std::string& text);
    void setPinValue(int32_t pin, int32_t value);
    // What the host holds for the pin, on the editor's side if there is one.
    const std::string& pinText(int32_t pin) const;

    // Audio side: the curve on "shape"; the module rebuilds its table when the text differs.
    void applyCurve(const std::string& text) { audio_.setPinText(shapePin_, text); }
    // Audio side: an input pin's value as the editor's side holds it.
    void applyPin(int32_t pin);
    // Audio side: the stream state of the audio input. While it is not streaming, the input
    // holds one value: give process a constant input then.
    void setInputStatus(PinStatus status) { audio_.setPinStream(signalIn_, status); }

    // Carries input through the module's audio input and output (of the same size;
    // they may be one buffer) in blocks of at most the block size. The module's pins point
    // into them, so nothing is copied; the module only reads its input. A module asleep is not
    // called: its output holds what it last wrote.
    KERROW_REAL_TIME void process(std::span<const float> input, std::span<float> output);
    bool sleeping() const { return audio_.sleeping(); }

private:
    void make(const ModuleLibrary& library, const Setup& setup);
    void findPins(const ModuleLibrary& library);
    void heard(int32_t pin);
    void lendNothing();

    AudioHost& audio_;
    EditorHost* editor_;
    CurveCrossing* crossing_;
    CrossAtOnce atOnce_; // while placing
    int32_t blockSize_;
    int32_t shapePin_ = -1;
    int32_t signalIn_ = -1;
    int32_t signalOut_ = -1;
};

} // namespace kerrow::host
