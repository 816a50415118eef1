// The library's two entry points, reached by name in the loaded library file.
#include "frame/audio_interface.h"
#include "frame/editor_interface.h"
#include "host/core/recording_hosts.h"
#include "library_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace kerrow::testing {
namespace {

using host::Request;

// The host's record with room after it, every word set to a pattern of the host's.
struct HostsProperties {
    // This member has to come first, with the spare words behind it: getModuleProperties is given
    // only its address, so a write that runs on past the record lands in beyond.
    ModuleProperties properties;
    int32_t beyond[4];
};

// Untouched text fields are recognised by address. EXPECT_EQ on two const char pointers compares
// the pointers and not the characters, so a copy with the same letters would not pass for the
// host's own.
const char* const kHostText = "host's";
constexpr int32_t kHostWord = 0x5A5A5A5A;

// Fills the record before the call, so that a field the library leaves alone can be told from one
// it sets to zero.
HostsProperties hostsProperties() {
    HostsProperties record;
    record.properties = {kHostText, kHostText, kHostText, kHostWord, kHostWord, kHostWord};
    for (int32_t& word : record.beyond) {
        word = kHostWord;
    }
    return record;
}

void expectBeyondUntouched(const HostsProperties& record) {
    for (int32_t word : record.beyond) {
        EXPECT_EQ(word, kHostWord);
    }
}

// Hears both sides' requests without answering any.
struct RecordingEndpoint : host::HostEndpoint {
    std::vector<Request> audio;
    std::vector<Request> editor;
    // Copies the request into the list of the side that sent it and answers 0, so a test can tell
    // which half asked and in what order.
    intptr_t audioRequest(const Request& r) override {
        audio.push_back(r);
        return 0;
    }
    intptr_t editorRequest(const Request& r) override {
        editor.push_back(r);
        return 0;
    }
};

TEST(EntryPoints, PropertiesOfTheOneModule) {
    HostsProperties record = hostsProperties();
    ASSERT_EQ(libraryFile().getModuleProperties(0, &record.properties), 1);
    const ModuleProperties& p = record.properties;
    EXPECT_STREQ(p.name, "Kerrow");
    EXPECT_STREQ(p.id, "tz_kerrow");
    // Fatal, because building a std::string from a null pointer below would be undefined.
    ASSERT_NE(p.about, nullptr);
    const std::string about = p.about;
    EXPECT_FALSE(about.empty());
    EXPECT_EQ(about.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(p.reserved3, kHostWord) << "word 3 is the host's";
    EXPECT_EQ(p.flags, 256);
    EXPECT_EQ(p.sdkVersion, 2230);
    expectBeyondUntouched(record);
}

TEST(EntryPoints, AnyOtherIndexGetsOnlyTheVersion) {
    // Two indices above the valid one, one below it and both ends of the range: a test for index >
    // 0 alone would let the negative ones through.
    for (int32_t index : {1, 2, -1, INT_MAX, INT_MIN}) {
        HostsProperties record = hostsProperties();
        EXPECT_EQ(libraryFile().getModuleProperties(index, &record.properties), 0) << index;
        const ModuleProperties& p = record.properties;
        // The call returns 0 and still writes this one word. The comparisons after it show that
        // the other five fields keep what the host put there.
        EXPECT_EQ(p.sdkVersion, 2230) << index;
        EXPECT_EQ(p.name, kHostText) << index;
        EXPECT_EQ(p.id, kHostText) << index;
        EXPECT_EQ(p.about, kHostText) << index;
        EXPECT_EQ(p.reserved3, kHostWord) << index;
        EXPECT_EQ(p.flags, kHostWord) << index;
        expectBeyondUntouched(record);
    }
}

TEST(EntryPoints, MakesNothingForAnotherIndexOrKind) {
    // The first five cases vary the kind at index 0, the last four use another index, so neither
    // argument can go unchecked.
    const struct {
        int32_t index;
        int32_t kind;
    } cases[] = {{0, 0}, {0, 3}, {0, -1}, {0, INT_MAX}, {0, INT_MIN},
                 {1, 1}, {1, 2}, {-1, 1}, {1, 0}};
    for (const auto& c : cases) {
        // A new endpoint for each case, so a request heard below belongs to this index and kind.
        RecordingEndpoint endpoint;
        EXPECT_EQ(
            libraryFile().makeModuleRaw(c.index, c.kind, &host::hostCallback, endpoint.handle()),
            nullptr)
            << "index " << c.index << ", kind " << c.kind;
        EXPECT_TRUE(endpoint.audio.empty());
        EXPECT_TRUE(endpoint.editor.empty());
    }
}

TEST(EntryPoints, MakesBothHalvesWithTheHostsCallbackAndHandle) {
    // Declared before either half is made, so it is still alive when both are closed at the end:
    // its handle is where their requests arrive.
    RecordingEndpoint endpoint;
    auto* audio = static_cast<PlugRecord*>(
        libraryFile().makeModule(0, ModuleKind::Audio, &host::hostCallback, endpoint.handle()));
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->magic, kPlugRecordMagic);
    EXPECT_EQ(audio->version, 1);
    EXPECT_EQ(audio->hostHandle, endpoint.handle());
    EXPECT_NE(audio->owner, nullptr);
    EXPECT_NE(audio->dispatchEntry, nullptr);
    EXPECT_NE(audio->eventEntry, nullptr);
    EXPECT_TRUE(endpoint.audio.empty()) << "the audio side asks nothing before it opens";

    auto* editor = static_cast<GuiPlugRecord*>(
        libraryFile().makeModule(0, ModuleKind::Editor, &host::hostCallback, endpoint.handle()));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->magic, kGuiPlugRecordMagic);
    EXPECT_EQ(editor->version, 1);
    EXPECT_EQ(editor->hostHandle, endpoint.handle());
    EXPECT_NE(editor->owner, nullptr);
    // The editor's constructor already talks to the host, through the callback it was given.
    ASSERT_EQ(endpoint.editor.size(), 2u);
    EXPECT_EQ(endpoint.editor[0].opcode, static_cast<int32_t>(GuiRequest::SetSize));
    EXPECT_EQ(endpoint.editor[0].index, 100);
    EXPECT_EQ(endpoint.editor[0].value, 100);
    EXPECT_EQ(endpoint.editor[1].opcode, static_cast<int32_t>(GuiRequest::GuiRequest4));
    EXPECT_EQ(endpoint.editor[1].index, 1);
    EXPECT_TRUE(endpoint.audio.empty());

    // No host object looks after these two records, so the test closes them itself through their
    // dispatch entries and touches neither afterwards.
    EXPECT_EQ(
        editor->dispatchEntry(editor, static_cast<int32_t>(GuiOpcode::Close), 0, 0, nullptr, 0.0f),
        1);
    EXPECT_EQ(
        audio->dispatchEntry(audio, static_cast<int32_t>(AudioOpcode::Close), 0, 0, nullptr, 0.0f),
        1);
}

// An audio half placed in our host, made through the library file.
struct PlacedAudio {
    host::RecordingAudioHost host;

    // The handle answer is set before the module is attached and started, because the table's name
    // ends in the handle's hexadecimal digits: objects answered 1 and 2 get different names, two
    // answered 1 get the same one.
    PlacedAudio(host::SharedTables& tables, int32_t handle) : host(tables) {
        host.setHandleAnswer(handle);
        host.attach(static_cast<PlugRecord*>(
            libraryFile().makeModule(0, ModuleKind::Audio, &host::hostCallback, host.handle())));
        // ASSERT macros return from the function they stand in, which a constructor does not
        // allow. The failure is recorded and the rest skipped, leaving record() null for the
        // caller to find.
        if (host.record() == nullptr) {
            ADD_FAILURE() << "no audio-side object";
            return;
        }
        host.start();
        host.setPinStream(kSignalIn, PinStatus::Streaming);
    }

    // The output for an input of 0 V: table entry 256, the curve's value at 0 V.
    float outputAtZero() {
        // lookupTable turns 0 into position (0 + 0.5) * 512 = 256 with fraction 0, so the
        // neighbouring entry adds nothing and the result can be compared exactly.
        host.buffer(kSignalIn, 1)[0] = 0.0f;
        host.processBlock(1);
        return host.pin(kSignalOut).samples[0];
    }

    static constexpr int32_t kShape = 0;
    static constexpr int32_t kSignalIn = 1;
    static constexpr int32_t kSignalOut = 2;
};

TEST(EntryPoints, AudioObjectsAreIndependentUnlessTheyShareAHandle) {
    // The default curve with its middle point lifted to +1 V: 0 V in gives 0.1 out.
    const std::string lifted = "(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,1.0)"
                               "(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5.0)";
    // Declared before the three objects, and so destroyed after them: each host is constructed on
    // a reference to it.
    host::SharedTables tables;
    PlacedAudio a(tables, 1);
    PlacedAudio other(tables, 2);
    PlacedAudio sharing(tables, 1);
    ASSERT_NE(a.host.record(), other.host.record());
    ASSERT_NE(a.host.owner(), other.host.owner());
    ASSERT_NE(a.host.owner(), sharing.host.owner());
    // Three objects but two handles, so two tables.
    EXPECT_EQ(tables.count(), 2u);

    a.host.setPinText(PlacedAudio::kShape, lifted);
    // +1 V is height 40 in the curve's units, and (50 - 40) / 100 gives 0.1.
    EXPECT_EQ(a.outputAtZero(), 0.1f);
    EXPECT_EQ(other.outputAtZero(), 0.0f) << "a curve on one object reached another";
    // This object's own shape text was not set here; its output changes only because it reads the
    // table that the first object rewrote.
    EXPECT_EQ(sharing.outputAtZero(), 0.1f) << "one handle, one table";

    // The other object's own curve stays its own.
    std::string lowered = lifted;
    // The 9 is the length of the group being replaced, which occurs once in the text. At -1 V the
    // height is 60, so the output becomes (50 - 60) / 100 = -0.1.
    lowered.replace(lowered.find("(0.0,1.0)"), 9, "(0.0,-1.0)");
    other.host.setPinText(PlacedAudio::kShape, lowered);
    EXPECT_EQ(other.outputAtZero(), -0.1f);
    // Measured again after the other object's rewrite, to show that separation holds in both
    // directions.
    EXPECT_EQ(a.outputAtZero(), 0.1f);
}

} // namespace
} // namespace kerrow::testing
