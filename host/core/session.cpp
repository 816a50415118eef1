/*
 * Builds a module on a pair of hosts that the session owns, with the options applied to the hosts
 * first.
 */
#include "host/core/session.h"

namespace kerrow::host {

// Each configured call returns the host it was given, so the settings are made while module_'s
// arguments are evaluated. They are in place before PlacedModule's constructor makes the halves,
// which may already send requests.
Session::Session(const ModuleLibrary& library, SharedTables& tables, const Options& options)
    : audio_(tables),
      module_(library, configured(audio_, options), &configured(editor_, options), atOnce_,
              {.callback = &hostCallback,
               .blockSize = options.blockSize,
               .sampleRate = options.sampleRate,
               .curve = options.curve}) {}

AudioHost& Session::configured(AudioHost& audio, const Options& options) {
    audio.setHandleAnswer(options.handle);
    audio.reportEveryWrite = options.reportEveryWrite;
    return audio;
}

EditorHost& Session::configured(EditorHost& editor, const Options& options) {
    editor.delivery = options.delivery;
    editor.reportEveryWrite = options.reportEveryWrite;
    return editor;
}

} // namespace kerrow::host
