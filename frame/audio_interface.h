#pragma once
// The audio side of the host boundary: its records, opcodes, requests and pin codes.
// This is the only place these numbers are written down; in the 32-bit build every
// record has exactly the host's word layout.

#include "frame/host_callback.h"

#include <cstddef>
#include <cstdint>

namespace kerrow {

struct ModuleEvent;

extern "C" {
// Dispatcher entry: takes the PlugRecord's address.
typedef intptr_t(KERROW_CDECL* AudioDispatchEntry)(void* record, int32_t opcode, intptr_t index,
                                                   int32_t value, void* ptr, float opt);
// Processing routine: takes the record's owner; no frame code runs between host and routine.
typedef void(KERROW_CDECL* ProcessEntry)(void* owner, int32_t offset, int32_t count);
// Event entry: takes the record's owner.
typedef void(KERROW_CDECL* EventEntry)(void* owner, ModuleEvent* event);
// Target of an EventCallRoutine event.
typedef void(KERROW_CDECL* CallRoutineEntry)(void* owner);
}

inline constexpr uint32_t kPlugRecordMagic = 0x514D504C; // 'QMPL'

// Embedded in every audio-side object; makeModule hands the host its address.
struct PlugRecord {
    uint32_t magic;
    int32_t version;  // 1
    void* hostHandle; // the host's; never read by the module
    void* owner;      // the QMModule_base that holds this record
    int32_t reserved4;
    AudioDispatchEntry dispatchEntry; // [host] any time between makeModule and close
    ProcessEntry processEntry;        // [host] the current routine; changes announced by request 22
    EventEntry eventEntry;            // [host] after open
    int32_t reserved8[4];
};

// Names one processing routine. The tags take part in equality only.
struct ProcessRoutine {
    ProcessEntry routine; // null means no routine
    int32_t tagA;
    int32_t tagB;
    int32_t tagC;
};

// Answer of dispatcher opcode 13: one record for the whole library.
struct ProcessRoutineInfo {
    int32_t version;           // 1
    int32_t routineRecordSize; // sizeof(ProcessRoutine)
    ProcessRoutine* routine;   // the answering module's current routine record
    int32_t reserved;
};

struct ModuleEvent {
    int32_t timeStamp;   // sample clock of the event
    int32_t eventType;   // EventType
    int32_t intValue;    // EventPinStatus: the new PinStatus
    int32_t intValue2;   // type 2: low 16 bits passed on
    intptr_t extraValue; // EventPinStatus: pin index; EventCallRoutine: a CallRoutineEntry
    int32_t spare;       // 0 when the module posts
};

enum class EventType : int32_t {
    PinStatus = 0,    // EventPinStatus
    Type2 = 2,        // passed on to onEventType2
    CallRoutine = 21, // EventCallRoutine
};

// Host -> module, through dispatchEntry.
enum class AudioOpcode : int32_t {
    Open = 0,                  // builds the pins; before any pin event
    Close = 1,                 // the object deletes itself; answers 1
    SetSampleRate = 2,         // opt = the rate
    SetBlockSize = 3,          // value = the size
    GetPinProperties = 6,      // index = description, ptr = the host's PinProperties; 1 if filled
    Opcode8 = 8,               // onOpcode8, then onOpcode8Index if index > 0
    Opcode12 = 12,             // onOpcode12(value, index, ptr)
    GetProcessRoutineInfo = 13 // answers the address of the shared ProcessRoutineInfo
};

// Module -> host, through callHost. Answers other than those noted are not read.
enum class AudioRequest : int32_t {
    SetPinStatus = 0,          // index = pin, value = PinStatus, ptr = sample clock
    PinRequest1 = 1,           // index = pin; non-zero means yes
    GetSampleClock = 3,        // answers the current sample clock
    PinRequest4 = 4,           // index = pin, value = b, ptr = a
    GetPinVariableAddress = 7, // index = pin; answers an address the pin keeps
    GetBufferStartClock = 8,   // index = pin; answers the clock of the buffer's first sample
    Sleep = 10,                // no processing calls until a pin's status changes
    GetPinCount = 14,          // answers the number of audio-side pins
    GetHandle = 18,            // answers one value per placed module
    AddEvent = 19,             // ptr = a ModuleEvent that lives during the request
    CreateSharedTable = 20,    // index = where to write the table's address, value = floats,
                               // ptr = the name, opt = -1; non-zero means success
    ProcessRoutineChanged = 22 // processEntry now holds a different routine
};

enum class PinStatus : int32_t { Stopped = 0, OneOff = 1, Streaming = 2 };
enum class PinDirection : int32_t { In = 0, Out = 1 };
enum class PinDatatype : int32_t {
    Int16 = 0,
    Text = 1,
    Bool = 4,
    Audio = 5,
    Float32 = 6,
    Int32 = 8,
};

namespace PinFlag {
// Bits 0 and 8 are read only by the host; what they mean is the host's affair.
inline constexpr int32_t HostBit0 = 0x1;
inline constexpr int32_t HostBit8 = 0x100;
inline constexpr int32_t RepeatLastPin = 0x8;
inline constexpr int32_t SkipOnAudioSide = 0x400;
inline constexpr int32_t KeepOnAudioSide = 0x8000;
} // namespace PinFlag

// Whether a description with these flags is a pin of the audio-side object: hosts count
// and number the audio side's pins by this rule.
inline constexpr bool countsOnAudioSide(int32_t flags) {
    return (flags & PinFlag::SkipOnAudioSide) == 0 || (flags & PinFlag::KeepOnAudioSide) != 0;
}

// One pin description; the host owns the record it passes with opcode 6.
struct PinProperties {
    void* variableAddress; // the module's variable for the pin, or null
    int32_t direction;     // PinDirection
    int32_t datatype;      // PinDatatype
    const char* name;      // valid while the library is loaded
    int32_t reserved4;
    int32_t reserved5;
    int32_t flags; // PinFlag bits
    int32_t reserved7;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(PlugRecord) == 48 && offsetof(PlugRecord, processEntry) == 24);
static_assert(sizeof(ProcessRoutine) == 16);
static_assert(sizeof(ProcessRoutineInfo) == 16);
static_assert(sizeof(ModuleEvent) == 24 && offsetof(ModuleEvent, extraValue) == 16);
static_assert(sizeof(PinProperties) == 32 && offsetof(PinProperties, flags) == 24);
#endif

} // namespace kerrow
