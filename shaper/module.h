#pragma once
// The audio side of the wave shaper: bends every "Signal In" sample through the shared
// transfer table into "Signal Out", rebuilds the table when "shape" changes, and asks to
// sleep once its input has stopped and one block has gone out.

#include "frame/module_base.h"
#include "frame/real_time.h"
#include "shaper/round_downward.h"
#include "shaper/shape_block.h"

#include <cstdint>

namespace kerrow {

class Module : public QMModule_base {
public:
    // Pin indices; all four descriptions count on the audio side, so they are also the
    // description indices.
    static constexpr int32_t kShapePin = 0;
    static constexpr int32_t kSignalInPin = 1;
    static constexpr int32_t kSignalOutPin = 2;
    static constexpr int32_t kResetPin = 3;

    Module(HostCallback hostCallback, void* hostHandle);
    ~Module() override;

    void onPinStatusChange(QMPin& pin) override;
    void open() override;
    bool getPinProperties(int32_t index, PinProperties* properties) override;

    void chooseProcessRoutine();
    // The streaming routine and the one that counts down to Sleep.
    KERROW_REAL_TIME void processSignal(int32_t offset, int32_t count);
    KERROW_REAL_TIME void processSignalCountdown(int32_t offset, int32_t count);

    // Asks the host for the table shared by every object with this module's handle.
    void createTable();
    // Rewrites the table from the text on "shape"; does nothing without a table.
    void buildTable();

private:
    // A pin the host did not make reads as Stopped.
    KERROW_REAL_TIME PinStatus inputStatus();
    KERROW_REAL_TIME void setOutputStatus(PinStatus status);

    // Pin variables, written by the host.
    float* signalIn = nullptr;
    float* signalOut = nullptr;
    const char* shapeText = nullptr;
    int32_t sleepCountdown = 0;
    float* table = nullptr;  // the host's; written on CreateSharedTable, never freed here
    bool resetValue = false; // only the editor acts on "Reset"
    unsigned downwardGuess = RoundDownward::kUsualGuess; // the processing routine's alone
    const ShapeBlockRoutine selfRounding = selfRoundingShapeRoutine(); // null: switch instead
};

} // namespace kerrow
