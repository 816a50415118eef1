// Group "properties": the two exports, every module index and kind, repeated creation.

#include "boundary/library_interface.h"
#include "frame/audio_interface.h"
#include "frame/editor_interface.h"
#include "host/core/host_endpoint.h"
#include "host/validator/check.h"
#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/probe_callback.h"

#include <climits>
#include <cstring>
#include <set>

namespace kerrow::validator {

namespace {

// Answers nothing: objects made here only need a host that is there.
class QuietHost final : public host::HostEndpoint {
public:
    intptr_t audioRequest(const host::Request&) override { return 0; }
};

constexpr int32_t kAudio = static_cast<int32_t>(ModuleKind::Audio);
constexpr int32_t kEditor = static_cast<int32_t>(ModuleKind::Editor);
constexpr int32_t kIndices[] = {0, 1, 2, -1, 7, INT_MAX, INT_MIN};
constexpr uint32_t kFill = 0xA5A5A5A5u;
constexpr const char* kModuleName = "Kerrow";
constexpr const char* kModuleId = "tz_kerrow";

bool readableText(const char* text) {
    if (text == nullptr) {
        return false;
    }
    for (int i = 0; i < 1024; ++i) {
        if (text[i] == '\0') {
            return i > 0;
        }
    }
    return false;
}

void closeRecord(void* record, int32_t kind) {
    if (kind == kAudio) {
        auto* audio = static_cast<PlugRecord*>(record);
        audio->dispatchEntry(audio, static_cast<int32_t>(AudioOpcode::Close), 0, 0, nullptr, 0.0f);
    } else {
        auto* editor = static_cast<GuiPlugRecord*>(record);
        editor->dispatchEntry(editor, static_cast<int32_t>(GuiOpcode::Close), 0, 0, nullptr, 0.0f);
    }
}

// The record a new object hands the host, as the interface lays it out.
std::string recordFault(void* record, int32_t kind, void* handle) {
    if (kind == kAudio) {
        const auto* audio = static_cast<const PlugRecord*>(record);
        if (audio->magic != kPlugRecordMagic || audio->version != 1) {
            return "the audio-side record does not begin with 'QMPL' and version 1";
        }
        if (audio->hostHandle != handle || audio->owner == nullptr ||
            audio->dispatchEntry == nullptr || audio->processEntry == nullptr ||
            audio->eventEntry == nullptr) {
            return "the audio-side record lacks its handle, owner or entries";
        }
        return {};
    }
    const auto* editor = static_cast<const GuiPlugRecord*>(record);
    if (editor->magic != kGuiPlugRecordMagic || editor->version != 1) {
        return "the editor-side record does not begin with 'QMPM' and version 1";
    }
    if (editor->hostHandle != handle || editor->owner == nullptr ||
        editor->dispatchEntry == nullptr) {
        return "the editor-side record lacks its handle, owner or dispatcher";
    }
    return {};
}

void moduleProperties(CheckContext& context) {
    for (int32_t index : kIndices) {
        struct {
            ModuleProperties properties;
            uint32_t after[8];
        } record;
        std::memset(&record, 0xA5, sizeof record);
        const int32_t answer = context.library.getModuleProperties(index, &record.properties);
        const std::string call = "getModuleProperties(" + std::to_string(index) + ")";
        context.expect(record.properties.sdkVersion == kSdkVersion, [&] {
            return call + " did not write sdkVersion " + std::to_string(kSdkVersion);
        });
        context.expect(static_cast<uint32_t>(record.properties.reserved3) == kFill,
                       [&] { return call + " wrote word 3 of the host's record"; });
        bool after = true;
        for (uint32_t word : record.after) {
            after = after && word == kFill;
        }
        context.expect(after, [&] { return call + " wrote past the end of the record"; });
        if (index == 0) {
            if (answer != 1) {
                // Then it filled nothing: its words are still the host's fill, not addresses.
                context.fail(call + " answered " + std::to_string(answer) +
                             ": the library offers no module");
                continue;
            }
            context.expect(readableText(record.properties.name) &&
                               readableText(record.properties.id) &&
                               readableText(record.properties.about),
                           [&] { return call + " gave a missing or unterminated text"; });
            // The host shows the name and keys saved patches by the id: both exactly.
            const bool texts =
                readableText(record.properties.name) && readableText(record.properties.id);
            context.expect(!texts || std::strcmp(record.properties.name, kModuleName) == 0, [&] {
                return call + " gave the name \"" + std::string(record.properties.name) +
                       "\", not \"" + kModuleName + "\"";
            });
            context.expect(!texts || std::strcmp(record.properties.id, kModuleId) == 0, [&] {
                return call + " gave the id \"" + std::string(record.properties.id) + "\", not \"" +
                       kModuleId + "\"";
            });
            context.expect(record.properties.flags == kModuleFlags, [&] {
                return call + " wrote flags other than " + std::to_string(kModuleFlags);
            });
        } else {
            context.expect(answer == 0, [&] {
                return call + " offered a module there: answered " + std::to_string(answer);
            });
            uint32_t name = 0;
            std::memcpy(&name, &record.properties.name, sizeof name);
            context.expect(answer != 0 || (name == kFill &&
                                           static_cast<uint32_t>(record.properties.flags) == kFill),
                           [&] { return call + " answered 0 but filled the record"; });
        }
    }
}

void factory(CheckContext& context) {
    QuietHost quiet;
    for (int32_t index : kIndices) {
        for (int32_t kind : {kAudio, kEditor, 0, 3, -1, 100, INT_MIN, INT_MAX}) {
            void* record =
                context.library.makeModuleRaw(index, kind, &probeCallback, quiet.handle());
            const std::string call =
                "makeModule(" + std::to_string(index) + ", " + std::to_string(kind) + ")";
            const bool valid = index == 0 && (kind == kAudio || kind == kEditor);
            if (!valid) {
                // An object made here cannot be closed safely: its layout is unknown.
                context.expect(record == nullptr, [&] { return call + " made an object"; });
                continue;
            }
            if (record == nullptr) {
                context.fail(call + " made no object");
                continue;
            }
            const std::string fault = recordFault(record, kind, quiet.handle());
            context.expect(fault.empty(), [&] { return call + ": " + fault; });
            if (fault.empty()) {
                closeRecord(record, kind);
            }
        }
    }
}

void repeatedCreation(CheckContext& context) {
    QuietHost quiet;
    for (int round = 0; round < context.times(40); ++round) {
        std::vector<std::pair<void*, int32_t>> alive;
        std::set<void*> records;
        std::set<void*> owners;
        const int count = 1 + static_cast<int>(context.rng.below(64));
        for (int i = 0; i < count; ++i) {
            const int32_t kind = context.rng.chance(0.5) ? kAudio : kEditor;
            void* record = context.library.makeModuleRaw(0, kind, &probeCallback, quiet.handle());
            if (record == nullptr || !recordFault(record, kind, quiet.handle()).empty()) {
                context.fail("object " + std::to_string(i) + " of round " + std::to_string(round) +
                             " was not made properly");
                continue;
            }
            void* owner = kind == kAudio ? static_cast<PlugRecord*>(record)->owner
                                         : static_cast<GuiPlugRecord*>(record)->owner;
            context.expect(records.insert(record).second && owners.insert(owner).second,
                           [&] { return "two living objects share a record or an owner"; });
            alive.emplace_back(record, kind);
        }
        while (!alive.empty()) {
            const size_t at = context.rng.below(static_cast<uint32_t>(alive.size()));
            closeRecord(alive[at].first, alive[at].second);
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
}

} // namespace

void addPropertiesChecks(std::vector<Check>& checks) {
    checks.push_back({"properties", "module-properties", &moduleProperties, 20,
                      "getModuleProperties fills exactly the words it owns for module 0, the name "
                      "\"Kerrow\" and the id \"tz_kerrow\" among them, and offers nothing at "
                      "other indices"});
    checks.push_back({"properties", "factory", &factory, 20,
                      "makeModule answers a well-formed record for module 0's two kinds and "
                      "nothing for any other index or kind"});
    checks.push_back({"properties", "repeated-creation", &repeatedCreation, 60,
                      "many objects of both kinds at once: every record and owner distinct, closed "
                      "in any order"});
}

} // namespace kerrow::validator
