/*
 * Plays the host to one audio-side object and records how that object behaves. start learns the
 * pins from the module's descriptions; after that each host-side change is stored in a Pin, copied
 * into the module's variables and only then reported by an event. process makes the audio call
 * between allocation counts and moves the clock, while requests coming back from the module arrive
 * in audioRequest and are counted, answered or noted. Nearly everything hangs on record_, which is
 * null when the library made nothing and again after close.
 */
#include "host/validator/probe_audio_host.h"

#include "host/validator/allocation_counter.h"
#include "host/validator/probe_callback.h"

#include <cstring>

namespace kerrow::validator {

namespace {

// Far more than any module of this interface describes; a walk without end stops here.
constexpr int32_t kMaxDescriptions = 64;
// Entries the library may write; those after them are guards of the table itself.
constexpr int32_t kWrittenEntries = 513;
// The bits of a quiet NaN, a value that ordinary curve arithmetic on finite numbers does not leave
// behind.
constexpr uint32_t kTableGuardBits = 0x7FC05AFEu;

// A pin marked SkipOnAudioSide is left out unless KeepOnAudioSide is set as well.
bool countsOnAudioSide(int32_t flags) {
    return (flags & PinFlag::SkipOnAudioSide) == 0 || (flags & PinFlag::KeepOnAudioSide) != 0;
}

// The type of the value decides how many bytes are written, so callers cast to exactly the width
// of the module's variable.
template <class T> void store(void* variable, T value) {
    std::memcpy(variable, &value, sizeof value);
}

} // namespace

ProbeAudioHost::ProbeAudioHost(const host::ModuleLibrary& library, const Behaviour& behaviour,
                               host::SharedTables* tables)
    : ownTables_(tables == nullptr ? std::make_unique<host::SharedTables>() : nullptr),
      tables_(tables == nullptr ? ownTables_.get() : tables), behaviour_(behaviour) {
    // Made in the body, when all members are initialised, because the library may send requests
    // while it builds the object.
    record_ = static_cast<PlugRecord*>(
        library.makeModuleRaw(0, 1, behaviour.callback ? &probeCallback : nullptr, handle()));
}

ProbeAudioHost::~ProbeAudioHost() {
    close();
}

intptr_t ProbeAudioHost::dispatch(int32_t opcode, intptr_t index, int32_t value, void* ptr,
                                  float opt) {
    PlugRecord* record = record_;
    if (record == nullptr) {
        return 0;
    }
    if (opcode == static_cast<int32_t>(AudioOpcode::Close)) {
        // Cleared before the call, so that Close goes out once: a later close, or the one in the
        // destructor, finds null and does nothing. The local copy keeps the record usable for this
        // last call.
        record_ = nullptr;
    }
    return record->dispatchEntry(record, opcode, index, value, ptr, opt);
}

void ProbeAudioHost::close() {
    dispatch(static_cast<int32_t>(AudioOpcode::Close));
}

// Pins are numbered by those that count on the audio side, not by description index. If
// description 1 of 0, 1 and 2 is skipped, description 2 becomes pin 1, and that number is used in
// events and requests.
void ProbeAudioHost::learnPins() {
    pins_.clear();
    for (int32_t i = 0; i < kMaxDescriptions; ++i) {
        PinProperties description{};
        if (dispatch(static_cast<int32_t>(AudioOpcode::GetPinProperties), i, 0, &description) ==
            0) {
            break;
        }
        if (!countsOnAudioSide(description.flags)) {
            continue;
        }
        Pin pin;
        pin.description = description;
        pin.name = description.name != nullptr ? description.name : "";
        const auto index = static_cast<int32_t>(pins_.size());
        if (pin.hasType(PinDatatype::Audio)) {
            // Room for the furthest offset plus the longest stretch: 4096 + 16384 = 20480 samples.
            pin.buffer = std::make_unique<GuardedBuffer>(kMaxOffset + kMaxCount);
            int32_t& role = pin.isInput() ? inPin_ : outPin_;
            // The first audio pin of each direction takes the role; later ones get a buffer but no
            // role.
            role = role < 0 ? index : role;
        } else if (pin.hasType(PinDatatype::Text) && pin.isInput() && shapePin_ < 0) {
            shapePin_ = index;
        } else if (pin.hasType(PinDatatype::Bool) && pin.isInput() && resetPin_ < 0) {
            resetPin_ = index;
        }
        pins_.push_back(std::move(pin));
    }
    // Set only after the walk, so on the first start a module that asks for the count during it is
    // told 0, and requests naming a pin are turned away.
    pinCount_ = static_cast<int32_t>(pins_.size());
}

// The order matters: descriptions supply the variable addresses, and the variables must hold their
// values before the status events invite the module to read them.
void ProbeAudioHost::start(int32_t blockSize) {
    learnPins();
    setBlockSize(blockSize);
    dispatch(static_cast<int32_t>(AudioOpcode::Open));
    writeVariables(false);
    for (size_t i = 0; i < pins_.size(); ++i) {
        if (pins_[i].isInput()) {
            sendStatus(static_cast<int32_t>(i),
                       pins_[i].hasType(PinDatatype::Audio) ? pins_[i].stream : PinStatus::OneOff);
        }
    }
}

void ProbeAudioHost::setBlockSize(int32_t size) {
    blockSize_ = size;
    dispatch(static_cast<int32_t>(AudioOpcode::SetBlockSize), 0, size);
}

void ProbeAudioHost::sendEvent(ModuleEvent event) {
    if (record_ == nullptr) {
        return;
    }
    if (event.eventType == static_cast<int32_t>(EventType::PinStatus)) {
        // Woken before the event is delivered, so a module that asks to sleep again while handling
        // it stays asleep.
        asleep_ = false;
    }
    record_->eventEntry(record_->owner, &event);
}

void ProbeAudioHost::sendStatus(int32_t pin, PinStatus status) {
    sendEvent(ModuleEvent{clock_, static_cast<int32_t>(EventType::PinStatus),
                          static_cast<int32_t>(status), 0, pin, 0});
}

// As in the other setters, index must name a learnt pin; -1 for a missing role makes pin() throw
// std::out_of_range.
void ProbeAudioHost::setStream(int32_t index, PinStatus status) {
    pin(index).stream = status;
    writeVariables(false);
    sendStatus(index, status);
}

void ProbeAudioHost::setText(int32_t index, std::string text) {
    pin(index).text = std::move(text);
    pin(index).nullText = false;
    // The new text may live at another address, so the module's pointer is renewed before the
    // event tells it to look.
    writeVariables(false);
    sendStatus(index, PinStatus::OneOff);
}

void ProbeAudioHost::setNullText(int32_t index) {
    pin(index).text.clear();
    // Kept as a flag because a null pointer and an empty text are different inputs to the module.
    pin(index).nullText = true;
    writeVariables(false);
    sendStatus(index, PinStatus::OneOff);
}

void ProbeAudioHost::setValue(int32_t index, double value) {
    pin(index).value = value;
    writeVariables(false);
    sendStatus(index, PinStatus::OneOff);
}

void ProbeAudioHost::writeVariables(bool inPlace) {
    for (size_t i = 0; i < pins_.size(); ++i) {
        Pin& p = pins_[i];
        void* variable = p.description.variableAddress;
        if (variable == nullptr) {
            continue;
        }
        switch (static_cast<PinDatatype>(p.description.datatype)) {
        case PinDatatype::Audio: {
            // In place, the first audio output is pointed at the first audio input's buffer, so
            // the module reads and writes the same samples.
            const bool shared = inPlace && static_cast<int32_t>(i) == outPin_ && inPin_ >= 0;
            store(variable, shared ? input().data() : p.buffer->data());
            break;
        }
        case PinDatatype::Text:
            store(variable, p.nullText ? nullptr : p.text.c_str());
            break;
        case PinDatatype::Bool:
            store(variable, static_cast<uint8_t>(p.value != 0.0 ? 1 : 0));
            break;
        case PinDatatype::Int16:
            // Fractions are cut toward zero, 2.9 giving 2; the value must fit the type, as
            // converting one out of range is undefined.
            store(variable, static_cast<int16_t>(p.value));
            break;
        case PinDatatype::Float32:
            store(variable, static_cast<float>(p.value));
            break;
        case PinDatatype::Int32:
            store(variable, static_cast<int32_t>(p.value));
            break;
        }
    }
}

bool ProbeAudioHost::process(int32_t offset, int32_t count, bool inPlace) {
    const bool runs = record_ != nullptr && !asleep_;
    lastAllocations_ = 0;
    if (runs) {
        // Renewed before each call, so an earlier in-place call or a module that changed its own
        // variables has no lasting effect.
        writeVariables(inPlace);
        void* owner = record_->owner;
        ProcessEntry routine = record_->processEntry;
        // Owner and routine are fetched first, leaving only the module's call between the start of
        // the watch and its count.
        const AllocationWatch watch;
        routine(owner, offset, count);
        lastAllocations_ = watch.count();
    }
    // Added as unsigned so that the clock wraps past 2147483647 to negative values instead of
    // overflowing.
    clock_ = static_cast<int32_t>(static_cast<uint32_t>(clock_) + static_cast<uint32_t>(count));
    return runs;
}

uint32_t ProbeAudioHost::requests(AudioRequest request) const {
    const auto opcode = static_cast<size_t>(request);
    // Opcodes 0 to 31 have a slot each. The shared last slot is not reported for any single
    // request, so others give 0.
    return opcode < counts_.size() - 1 ? counts_[opcode] : 0;
}

intptr_t ProbeAudioHost::audioRequest(const host::Request& request) {
    const auto opcode = static_cast<uint32_t>(request.opcode);
    // A negative opcode turns into a huge unsigned number and lands in the last slot, as 40 does.
    ++counts_[opcode < counts_.size() - 1 ? opcode : counts_.size() - 1];
    const auto index = static_cast<int32_t>(request.index);
    switch (static_cast<AudioRequest>(request.opcode)) {
    case AudioRequest::GetSampleClock:
        return clock_;
    case AudioRequest::GetPinCount:
        return pinCount_;
    case AudioRequest::GetHandle:
        return behaviour_.handle;
    case AudioRequest::GetPinVariableAddress:
        if (index >= 0 && index < pinCount_ && pin(index).buffer != nullptr) {
            return reinterpret_cast<intptr_t>(pin(index).buffer->data());
        }
        return 0;
    case AudioRequest::SetPinStatus:
        if (index >= 0 && index < pinCount_) {
            Pin& p = pin(index);
            p.reported = static_cast<PinStatus>(request.value);
            // The pointer field carries the clock as a plain number and is never followed.
            p.reportedClock = static_cast<int32_t>(reinterpret_cast<intptr_t>(request.ptr));
            ++p.reports;
        }
        return 0;
    case AudioRequest::Sleep:
        asleep_ = true;
        return 0;
    case AudioRequest::CreateSharedTable:
        return createSharedTable(request);
    default:
        return 0;
    }
}

// The index field holds the address of the module's table pointer, ptr the name and value the
// number of entries. On refusal nothing is written to that address.
intptr_t ProbeAudioHost::createSharedTable(const host::Request& request) {
    if (!behaviour_.giveTable || request.index == 0 || request.ptr == nullptr ||
        request.value <= 0) {
        return 0;
    }
    const std::string name(static_cast<const char*>(request.ptr));
    // Asked before obtain creates the table. Refilling the guards of a table that already exists
    // would wipe out signs of damage.
    const bool fresh = tables_->find(name) == nullptr;
    float* table = tables_->obtain(name, request.value);
    if (table == nullptr) {
        return 0;
    }
    if (fresh) {
        for (int32_t i = kWrittenEntries; i < request.value; ++i) {
            table[i] = floatOf(kTableGuardBits);
        }
    }
    bool known = false;
    for (const std::string& seen : tableNames_) {
        known = known || seen == name;
    }
    if (!known) {
        tableNames_.push_back(name);
    }
    store(reinterpret_cast<void*>(request.index), table);
    return 1;
}

const float* ProbeAudioHost::table() const {
    if (tableNames_.empty()) {
        return nullptr;
    }
    host::SharedTable* first = tables_->find(tableNames_.front());
    // A first table with fewer than 514 entries gives null here, though tableSize still tells its
    // size.
    return first != nullptr && first->size() >= kWrittenEntries + 1 ? first->entries() : nullptr;
}

int32_t ProbeAudioHost::tableSize() const {
    host::SharedTable* first = tableNames_.empty() ? nullptr : tables_->find(tableNames_.front());
    return first != nullptr ? first->size() : 0;
}

// Reports the first damage found, going through the tables in the order this host asked for them,
// with the zones around a table checked before its guard entries.
std::string ProbeAudioHost::tableDamage() const {
    for (const std::string& name : tableNames_) {
        const host::SharedTable* table = tables_->find(name);
        if (table == nullptr) {
            continue;
        }
        if (!table->guardsIntact()) {
            return "memory around the table \"" + name + "\" was written (outside its " +
                   std::to_string(table->size()) + " entries)";
        }
        for (int32_t i = kWrittenEntries; i < table->size(); ++i) {
            // Compared as bits because a NaN is unequal even to itself.
            if (bitsOf(table->entries()[i]) != kTableGuardBits) {
                return "entry " + std::to_string(i) + " of the table \"" + name +
                       "\" was written: only entries 0..512 may be";
            }
        }
    }
    return {};
}

} // namespace kerrow::validator
