// Group "properties": the two exports, every module index and kind, repeated creation.

#include "boundary/library_interface.h"
#include "frame/audio_interface.h"
#include "frame/editor_interface.h"
#include "host/core/host_endpoint.h"
#include "host/validator/check.h"
#include "host/validator/checks/all_checks.h"
#include "host/validator/probes/probe_callback.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <set>

namespace kerrow::validator {

namespace {

// Answers nothing: objects made here only need a host that is there.
class QuietHost final : public host::HostEndpoint {
public:
    intptr_t audioRequest(const host::Request&) override { return 0; }
};

// Kinds are held as plain integers because makeModuleRaw takes an integer, which lets factory try
// values that are not enumerators, such as 0, 3 or INT_MIN, in the same list.
constexpr int32_t kAudio = static_cast<int32_t>(ModuleKind::Audio);
constexpr int32_t kEditor = static_cast<int32_t>(ModuleKind::Editor);
// Index 0 is the one place where a module is expected. The others are its neighbours, a negative,
// a stray positive and both ends of the int range.
constexpr int32_t kIndices[] = {0, 1, 2, -1, 7, INT_MAX, INT_MIN};
// Four bytes of 0xA5 read as one word. Records are filled with that byte before each request, so a
// word still equal to this value counts as not written by the module.
constexpr uint32_t kFill = 0xA5A5A5A5u;
constexpr const char* kModuleName = "Kerrow";
constexpr const char* kModuleId = "tz_kerrow";

// Gives false for a null pointer, for an empty text and when no terminator turns up in the first
// 1024 bytes, so the longest accepted text has 1023 characters. The checks ask this before they
// hand a module's text to strcmp, which would run on without a terminator.
bool readableText(const char* text) {
    if (text == nullptr) {
        return false;
    }
    for (int i = 0; i < 1024; ++i) {
        if (text[i] == '\0') {
            // Here i is the length of the text, so a terminator at position 0 means an empty text
            // and is refused.
            return i > 0;
        }
    }
    return false;
}

// Closes an object through the dispatcher in its own record. The kind must be the one it was made
// with, since it alone selects the record type to cast to, and everything that is not kAudio is
// taken as an editor. Callers pass the record through recordFault first, which establishes that
// dispatchEntry is not null.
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
    // An empty string means the record is well formed. The record itself must not be null: callers
    // test that before they come here. The magic and version are compared first, so the remaining
    // fields are judged only once the record has shown itself to be of the expected type.
    if (kind == kAudio) {
        const auto* audio = static_cast<const PlugRecord*>(record);
        if (audio->magic != kPlugRecordMagic || audio->version != 1) {
            return "the audio-side record does not begin with 'QMPL' and version 1";
        }
        // The handle must be the very one given to makeModuleRaw, which shows that the module
        // stored the host's pointer unchanged.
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

// Each index starts from a freshly filled record, so a word the module should have written and did
// not, and a word it should have left alone and did not, both show up against the fill.
void moduleProperties(CheckContext& context) {
    for (int32_t index : kIndices) {
        // The eight words lie directly behind the properties and take the same fill. A module that
        // believes the record is longer than it is would change them, which the loop over them
        // below detects.
        struct {
            ModuleProperties properties;
            uint32_t after[8];
        } record;
        std::memset(&record, 0xA5, sizeof record);
        const int32_t answer = context.library.getModuleProperties(index, &record.properties);
        const std::string call = "getModuleProperties(" + std::to_string(index) + ")";
        // The version is required at every index, including those where no module is offered; the
        // rule that a refused index fills nothing is tested further down on the name and flags
        // words only.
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
            // The name is a pointer, so its first four bytes are copied out and compared with the
            // fill. That works for any pointer size of at least four bytes and never follows the
            // pointer.
            uint32_t name = 0;
            std::memcpy(&name, &record.properties.name, sizeof name);
            // A nonzero answer passes here because the check before it has already reported that;
            // this one concerns a module that answers 0 and still writes.
            context.expect(answer != 0 || (name == kFill &&
                                           static_cast<uint32_t>(record.properties.flags) == kFill),
                           [&] { return call + " answered 0 but filled the record"; });
        }
    }
}

// Tries 7 indices with 8 kinds each, 56 calls in all. Only index 0 with one of the two real kinds
// may give an object; the other combinations must give null.
void factory(CheckContext& context) {
    // Declared outside the loops so that the host outlives each object that holds its handle.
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
            // A faulty record is not closed, since closing calls through dispatchEntry, one of the
            // fields that may be the fault.
            if (fault.empty()) {
                closeRecord(record, kind);
            }
        }
    }
}

// Each round makes a random mix of audio and editor objects under one host, keeps them alive
// together and then closes them in random order, so objects that share state or depend on the
// order of closing have a chance to show it.
void repeatedCreation(CheckContext& context) {
    QuietHost quiet;
    for (int round = 0; round < context.times(40); ++round) {
        // The list and both sets start empty in each round. An address may be used again once its
        // object is closed, so records and owners need to differ only among objects that are alive
        // together.
        std::vector<std::pair<void*, int32_t>> alive;
        std::set<void*> records;
        std::set<void*> owners;
        const int count = 1 + static_cast<int>(context.rng.below(64));
        for (int i = 0; i < count; ++i) {
            const int32_t kind = context.rng.chance(0.5) ? kAudio : kEditor;
            void* record = context.library.makeModuleRaw(0, kind, &probeCallback, quiet.handle());
            // The null test has to come first, because recordFault reads through the pointer. An
            // object that fails either test never enters the list and so is not closed.
            if (record == nullptr || !recordFault(record, kind, quiet.handle()).empty()) {
                context.fail("object " + std::to_string(i) + " of round " + std::to_string(round) +
                             " was not made properly");
                continue;
            }
            void* owner = kind == kAudio ? static_cast<PlugRecord*>(record)->owner
                                         : static_cast<GuiPlugRecord*>(record)->owner;
            // Both kinds go into the same sets, so an audio object and an editor object may not
            // share an owner either. An insert that finds the address already present yields false
            // and fails the check.
            context.expect(records.insert(record).second && owners.insert(owner).second,
                           [&] { return "two living objects share a record or an owner"; });
            alive.emplace_back(record, kind);
        }
        while (!alive.empty()) {
            // The position is drawn from the current size, which the loop condition keeps above
            // zero. Erasing the entry after closing ensures that no record is closed twice.
            const size_t at = context.rng.below(static_cast<uint32_t>(alive.size()));
            closeRecord(alive[at].first, alive[at].second);
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
}

// The four pins as the interface gives them, asked for by the host through opcode 6 on a
// record of its own: the module writes its fields and leaves the host's words as they were.
struct PinRow {
    const char* name;
    int32_t direction;
    int32_t datatype;
    // When false, the module must leave the flags word at the host's fill, and the flags value in
    // the row is not used.
    bool hasFlags;
    int32_t flags;
};
// The position of a row is the index asked for through opcode 6, so the order matters as much as
// the contents. Adding a pin also means changing the loop bound of 4 in pinDescriptions and its
// list of absent indices, which begins with 4.
constexpr PinRow kPins[] = {
    {"shape", 0, 1, true, 0x8500},
    {"Signal In", 0, 5, true, 0x0001},
    {"Signal Out", 1, 5, false, 0},
    {"Reset", 0, 4, true, 0x8400},
};

void pinDescriptions(CheckContext& context) {
    QuietHost quiet;
    auto* audio = static_cast<PlugRecord*>(
        context.library.makeModuleRaw(0, kAudio, &probeCallback, quiet.handle()));
    // Leaves without closing: there is either no object or one whose dispatcher cannot be relied
    // on.
    if (audio == nullptr || !recordFault(audio, kAudio, quiet.handle()).empty()) {
        context.fail("makeModule made no proper audio-side object");
        return;
    }
    // Refills the whole record before every request; otherwise words left by the previous pin
    // could pass for words written for this one. The answer is handed back as it is: 1 is expected
    // for a pin that exists, 0 for one that does not.
    auto ask = [&](int32_t index, PinProperties& record) {
        std::memset(&record, 0xA5, sizeof record);
        return audio->dispatchEntry(audio, static_cast<int32_t>(AudioOpcode::GetPinProperties),
                                    index, 0, &record, 0.0f);
    };
    // Copies four bytes from a byte offset, so fields of any type can be compared with the fill
    // without a cast to the wrong type. The offset must leave four bytes within the record.
    auto word = [](const PinProperties& record, size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, reinterpret_cast<const char*>(&record) + at, sizeof value);
        return value;
    };
    for (int32_t index = 0; index < 4; ++index) {
        const PinRow& row = kPins[index];
        PinProperties record;
        const std::string pin = "pin description " + std::to_string(index);
        // Without an answer of 1 the record may still hold the fill, whose name is no address to
        // read from, so the remaining tests are skipped for this pin.
        if (ask(index, record) != 1) {
            context.fail("opcode 6 answered no " + pin);
            continue;
        }
        const bool named = readableText(record.name);
        context.expect(named && std::strcmp(record.name, row.name) == 0, [&] {
            return pin + " is named \"" + (named ? std::string(record.name) : "?") + "\", not \"" +
                   row.name + "\"";
        });
        context.expect(record.direction == row.direction && record.datatype == row.datatype, [&] {
            return pin + " has direction " + std::to_string(record.direction) + " and datatype " +
                   std::to_string(record.datatype) + ", not " + std::to_string(row.direction) +
                   " and " + std::to_string(row.datatype);
        });
        context.expect(record.variableAddress != nullptr,
                       [&] { return pin + " names no variable"; });
        // The fill has its top bit set, so the flags are compared with it as an unsigned word.
        // Index 0 must read 0x8500, for example, while index 2 must still read 0xA5A5A5A5.
        const uint32_t flags = static_cast<uint32_t>(record.flags);
        context.expect(row.hasFlags ? record.flags == row.flags : flags == kFill, [&] {
            return pin + " has flags " + std::to_string(record.flags) + ", not " +
                   (row.hasFlags ? std::to_string(row.flags)
                                 : std::string("the host's own (the module writes none there)"));
        });
        for (size_t at : {offsetof(PinProperties, reserved4), offsetof(PinProperties, reserved5),
                          offsetof(PinProperties, reserved7)}) {
            context.expect(word(record, at) == kFill, [&] {
                return pin + " wrote the host's word at byte " + std::to_string(at);
            });
        }
    }
    // 4 is the first index past the last pin; the negative values catch a bound that is tested on
    // one side only.
    for (int32_t index : {4, 5, -1, 100, INT_MAX, INT_MIN}) {
        PinProperties record;
        const intptr_t answer = ask(index, record);
        bool untouched = true;
        for (size_t at = 0; at + 4 <= sizeof record; at += 4) {
            untouched = untouched && word(record, at) == kFill;
        }
        context.expect(answer == 0 && untouched, [&] {
            return "opcode 6 for description " + std::to_string(index) +
                   ", which the module does not have, answered " + std::to_string(answer) +
                   (untouched ? "" : " and wrote the host's record");
        });
    }
    // Every path through the loops above reaches this line, so the one object that served all
    // requests is closed exactly once, after the last of them.
    closeRecord(audio, kAudio);
}

} // namespace

// Entries are appended, so whatever the list already holds stays in place. The description of
// module-properties spells out the name and id by hand and has to be changed together with
// kModuleName and kModuleId.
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
    checks.push_back({"properties", "pin-descriptions", &pinDescriptions, 20,
                      "opcode 6 describes the four pins exactly (names, directions, datatypes, "
                      "flags) and leaves the host's other words as they were"});
}

} // namespace kerrow::validator
