// Our editor host: the pins it holds for an editor, its answers, and when it tells both
// halves of a change.
#include "host/core/recording_hosts.h"
#include "tests/frame/scripted_gui.h"

#include <gtest/gtest.h>

#include <bit>

namespace kerrow::testing {
namespace {

using Delivery = host::EditorHost::NoticeDelivery;
using Lines = std::vector<std::string>;

// An editor of the frame alone, attached to an editor host, that tells which pins changed.
struct Served {
    // Must stay declared before `gui`, whose initializer takes the host's handle.
    host::RecordingEditorHost host;
    // Not deleted here: once attached, the editor is closed and destroyed by way of the host.
    TestGui* gui = new TestGui(&host::hostCallback, host.handle());
    // The pins told to the audio half, in order; the editor's half is recorded in `gui->calls`.
    Lines audioSide;

    explicit Served(Delivery delivery = Delivery::InsideRequest) {
        host.delivery = delivery;
        host.attach(gui->record());
        host.pinChangeNotice = [this](int32_t pin) {
            audioSide.push_back("pin:" + std::to_string(pin));
        };
    }
};

TEST(EditorHost, HoldsATextAndAValuePerPin) {
    Served s;
    s.gui->getPin(0).setText("(1.0,1.0)");
    s.gui->getPin(2).setText("other");
    s.gui->getPin(3).setValue(int32_t{-4});
    EXPECT_EQ(s.gui->getPin(0).getText(), "(1.0,1.0)");
    EXPECT_EQ(s.gui->getPin(2).getText(), "other");
    // Pins 5 and 4 were never written: they read as an empty text and as 0.
    EXPECT_EQ(s.gui->getPin(5).getText(), "");
    EXPECT_EQ(s.gui->getPin(3).getInt(), -4);
    EXPECT_EQ(s.gui->getPin(4).getInt(), 0);
    EXPECT_EQ(s.host.pinText(2), "other");
    EXPECT_EQ(s.host.pinInt(3), -4);
}

TEST(EditorHost, AFloatPinStoresTheFloatOfSetValue) {
    Served s;
    // The host writes a float to pin 1 first. Pin 3 has had none, and there the same 2.5f leaves
    // the integer at 0.
    s.host.setPinFloat(1, 0.0f);
    s.gui->getPin(1).setValue(2.5f);
    EXPECT_EQ(s.host.pinFloat(1), 2.5f);
    EXPECT_EQ(s.gui->getPin(1).getFloat(), 2.5f);
    s.gui->getPin(3).setValue(2.5f); // an integer pin takes `value`
    EXPECT_EQ(s.host.pinInt(3), 0);
}

TEST(EditorHost, CopiesTheTextItIsLent) {
    Served s;
    std::string text = "(2.0,2.0)";
    s.gui->getPin(0).setText(text);
    // Overwrites the nine characters in place, so a host that had kept only the pointer would now
    // read "#########".
    text.assign(text.size(), '#');
    EXPECT_EQ(s.host.pinText(0), "(2.0,2.0)");
}

TEST(EditorHost, AnswersTheWideTextOfAPin) {
    Served s;
    s.host.setPinText(1, "shape");
    EXPECT_EQ(s.gui->getPin(1).getWideText(), u"shape");
    EXPECT_EQ(s.gui->getPin(6).getWideText(), u"");
}

TEST(EditorHost, KeepsTheViewSizeAndCountsRedraws) {
    Served s;
    s.gui->SetSize(120, 80);
    s.gui->Redraw();
    s.gui->Redraw();
    EXPECT_EQ(s.host.viewSize().width, 120);
    EXPECT_EQ(s.host.viewSize().height, 80);
    EXPECT_EQ(s.host.redrawCount(), 2u);
}

TEST(EditorHost, TellsBothHalvesInsideTheRequestWhenTheTextChanges) {
    Served s;
    s.gui->getPin(0).setText("a");
    EXPECT_EQ(s.gui->calls, Lines{"pin:0"});
    EXPECT_EQ(s.audioSide, Lines{"pin:0"});
    s.gui->getPin(0).setText("a"); // the same text: no change
    // Pin 3 was never written and already reads 0, so writing 0 is no change either.
    s.gui->getPin(3).setValue(int32_t{0});
    EXPECT_EQ(s.gui->calls, Lines{"pin:0"});
    s.host.setPinInt(3, 1); // a change from the host's side
    EXPECT_EQ(s.gui->calls, (Lines{"pin:0", "pin:3"}));
    EXPECT_EQ(s.audioSide, (Lines{"pin:0", "pin:3"}));
}

TEST(EditorHost, CanReportEveryWrite) {
    Served s;
    s.host.reportEveryWrite = true;
    // An empty text onto an empty pin changes nothing, yet each of the two writes must give its
    // own notice.
    s.gui->getPin(0).setText("");
    s.gui->getPin(0).setText("");
    EXPECT_EQ(s.gui->calls, (Lines{"pin:0", "pin:0"}));
}

// An editor that writes pin 0 while the host calls it, and looks whether it was told yet.
class WritingGui : public TestGui {
public:
    using TestGui::TestGui;
    void onOpcode11(int32_t) override {
        getPin(0).setText("x");
        // A notice delivered inside setText() would already have put "pin:0" into `calls`, so an
        // empty list here shows that it is still to come.
        calls.push_back(calls.empty() ? "wrote, not yet told" : "told inside");
    }
};

TEST(EditorHost, AfterRequestNoticesComeOnceTheHostsCallHasReturned) {
    host::RecordingEditorHost host;
    host.delivery = Delivery::AfterRequest;
    auto* gui = new WritingGui(&host::hostCallback, host.handle());
    host.attach(gui->record());
    host.dispatch(GuiOpcode::Opcode11);
    // The order is the point: the editor's own line is written during the dispatch, the notice
    // follows it, and nothing is left pending.
    EXPECT_EQ(gui->calls, (Lines{"wrote, not yet told", "pin:0"}));
    EXPECT_EQ(host.pendingNotices(), 0u);
}

TEST(EditorHost, HeldNoticesWaitToBeAskedFor) {
    Served s(Delivery::WhenAsked);
    s.host.setPinText(0, "a");
    s.host.setPinText(1, "b");
    // The changes are stored at once but only queued as notices; deliverNotices() then tells both
    // halves in the order of the writes.
    EXPECT_TRUE(s.gui->calls.empty());
    EXPECT_EQ(s.host.pendingNotices(), 2u);
    s.host.deliverNotices();
    EXPECT_EQ(s.gui->calls, (Lines{"pin:0", "pin:1"}));
    EXPECT_EQ(s.audioSide, (Lines{"pin:0", "pin:1"}));
}

// Answers every notice with another change.
class RestlessGui : public TestGui {
public:
    using TestGui::TestGui;
    int changes = 0;
    // The counter makes each text differ from the last, "1", "2" and so on, so each notice causes
    // a real change and with it another notice.
    void onPinChange(GuiPin&) override { getPin(0).setText(std::to_string(++changes)); }
};

TEST(EditorHost, AnEditorThatNeverSettlesIsLetGoAfterSomeRounds) {
    host::RecordingEditorHost host;
    host.delivery = Delivery::AfterRequest;
    auto* gui = new RestlessGui(&host::hostCallback, host.handle());
    host.attach(gui->record());
    host.setPinText(0, "start");
    // "start" queues the first notice. Each round delivers one and the answer queues one more, so
    // the changes equal the rounds allowed, and the notice of the last change stays pending.
    EXPECT_EQ(gui->changes, host::EditorHost::kMaxNoticeRounds);
    EXPECT_EQ(host.pendingNotices(), 1u);
}

TEST(EditorHost, PaintLendsTheViewSizeAndTheCanvasHandle) {
    Served s;
    s.host.setViewSize(ViewSize{30, 40});
    host::Canvas canvas(4, 4);
    s.host.paint(canvas);
    ASSERT_EQ(s.gui->calls.size(), 1u);
    // rfind with position 0 can match only at the start, which makes it a test for the prefix: the
    // canvas handle up to the comma. What follows the comma is not compared.
    EXPECT_EQ(s.gui->calls[0].rfind("paint:" + std::to_string(canvas.drawingContext()) + ",", 0),
              0u);
}

TEST(EditorHost, ClosesItsEditorWhenItGoes) {
    // The inner scope destroys `s`, and the host with it. `trace` is declared outside because the
    // editor writes to it while it goes, and because `gui` can no longer be asked afterwards.
    std::vector<std::string> trace;
    {
        Served s;
        s.gui->lifeTrace = &trace;
    }
    EXPECT_EQ(trace, (Lines{"close", "destroyed"}));
}

TEST(EditorHost, AfterCloseTheHostCallsNothing) {
    Served s;
    // From here the test asks only the host and `audioSide`, not `gui`: the record is null, a
    // dispatch answers 0, and a pin change still reaches the audio half.
    s.host.close();
    EXPECT_EQ(s.host.record(), nullptr);
    EXPECT_EQ(s.host.dispatch(GuiOpcode::Opcode10), 0);
    s.host.setPinText(0, "still told to the audio side");
    EXPECT_EQ(s.audioSide, Lines{"pin:0"});
}

} // namespace
} // namespace kerrow::testing
