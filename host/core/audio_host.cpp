/*
 * Plays the host to one audio module: it sends opcodes, events and processing calls through the
 * attached record and answers the module's requests. After attach(), start() learns the pins,
 * opens the module and announces its inputs; processing follows. Pin values live here and are
 * copied into the module's own variables before an event or a processing call tells it to look.
 * The sample clock, the sleeping flag and the record pointer, null once closed, steer all of it.
 */
#include "host/core/audio_host.h"

#include <algorithm>
#include <cstring>

namespace kerrow::host {

namespace {

// Copies bytes, so the address needs no particular type or alignment. T decides how many are
// written and must match the module's variable.
template <class T> void store(void* variable, T value) {
    std::memcpy(variable, &value, sizeof value);
}

} // namespace

AudioHost::AudioHost(SharedTables* tables)
    : ownTables_(tables == nullptr ? std::make_unique<SharedTables>() : nullptr),
      tables_(tables == nullptr ? ownTables_.get() : tables) {}

AudioHost::~AudioHost() {
    if (record_ != nullptr) {
        close();
    }
}

void AudioHost::attach(PlugRecord* record) {
    record_ = record;
}

intptr_t AudioHost::dispatch(AudioOpcode opcode, intptr_t index, int32_t value, void* ptr,
                             float opt) {
    return dispatchRaw(static_cast<int32_t>(opcode), index, value, ptr, opt);
}

intptr_t AudioHost::dispatchRaw(int32_t opcode, intptr_t index, int32_t value, void* ptr,
                                float opt) {
    PlugRecord* record = record_;
    if (record == nullptr) {
        return 0;
    }
    // The record is forgotten before the call, so anything that comes back here during the close,
    // and the destructor later, finds no module and does not close it twice. Later dispatches
    // answer 0.
    if (opcode == static_cast<int32_t>(AudioOpcode::Close)) {
        record_ = nullptr;
    }
    return record->dispatchEntry(record, opcode, index, value, ptr, opt);
}

void AudioHost::close() {
    dispatch(AudioOpcode::Close);
}

void AudioHost::start(int32_t blockSize, bool tellModule) {
    // Learning clears the pins, so a text that must be in place at opening has to be held between
    // these two steps.
    learnPins();
    openLearnt(blockSize, tellModule);
}

void AudioHost::holdText(int32_t pin, const std::string& text) {
    // Stores the text without telling the module; openLearnt() delivers it. An unknown pin throws,
    // here and wherever at() is used.
    pins_.at(static_cast<size_t>(pin)).text = text;
}

void AudioHost::openLearnt(int32_t blockSize, bool tellModule) {
    if (tellModule) {
        setBlockSize(blockSize);
    } else {
        blockSize_ = blockSize;
    }
    // Variables are filled before the first status goes out, since a module may read its pins as
    // soon as it is told of them. Audio inputs report their stored status, the others a one-off
    // change.
    open();
    writeVariables();
    for (size_t i = 0; i < pins_.size(); ++i) {
        const Pin& pin = pins_[i];
        if (pin.isInput()) {
            sendPinStatus(static_cast<int32_t>(i), pin.isAudio() ? pin.status : PinStatus::OneOff);
        }
    }
}

void AudioHost::setBlockSize(int32_t size) {
    blockSize_ = size;
    dispatch(AudioOpcode::SetBlockSize, 0, size);
}

void AudioHost::learnPins() {
    pins_.clear();
    // Ends at the description limit, at enough pins, or at the first 0 answer. `i` counts
    // descriptions and pins_ just the kept ones, so numbers can differ: if description 0 is left
    // out, description 1 becomes pin 0.
    for (int32_t i = 0;
         i < kMaxPinDescriptions && static_cast<int32_t>(pins_.size()) < pinsToLearn(); ++i) {
        PinProperties description{};
        if (dispatch(AudioOpcode::GetPinProperties, i, 0, &description) == 0) {
            break;
        }
        if (countsOnAudioSide(description.flags)) {
            Pin pin;
            pin.description = description;
            pin.name = description.name != nullptr ? description.name : "";
            pins_.push_back(std::move(pin));
        }
    }
    pinsLearnt();
}

void AudioHost::sendEvent(ModuleEvent event) {
    if (record_ == nullptr) {
        return;
    }
    // News on a pin wakes a sleeping module; other events leave it asleep.
    if (event.eventType == static_cast<int32_t>(EventType::PinStatus)) {
        sleeping_ = false;
    }
    record_->eventEntry(record_->owner, &event);
}

void AudioHost::sendPinStatus(int32_t pin, PinStatus status) {
    sendEvent(ModuleEvent{sampleClock_, static_cast<int32_t>(EventType::PinStatus),
                          static_cast<int32_t>(status), 0, pin, 0});
}

std::vector<float>& AudioHost::buffer(int32_t pin, size_t samples) {
    std::vector<float>& buffer = pins_.at(static_cast<size_t>(pin)).samples;
    // Grows but never shrinks. Growing can move the samples, so an address taken earlier may be
    // stale until writeVariables() stores the new one.
    if (buffer.size() < samples) {
        buffer.resize(samples, 0.0f);
    }
    return buffer;
}

void AudioHost::shareBuffer(int32_t pin, int32_t other) {
    pins_.at(static_cast<size_t>(pin)).sharesBufferOf = other;
}

void AudioHost::lendBuffer(int32_t pin, float* samples) {
    // Null takes the loan back. Like sharing, this reaches the module at the next
    // writeVariables().
    pins_.at(static_cast<size_t>(pin)).lent = samples;
}

float* AudioHost::samplesOf(int32_t pin) {
    return pins_.at(static_cast<size_t>(pin)).samples.data();
}

bool AudioHost::setPinText(int32_t pin, const std::string& text) {
    Pin& target = pins_.at(static_cast<size_t>(pin));
    // An unchanged text is not reported unless every write is wanted; the result says whether the
    // module was told.
    if (target.text == text && !reportEveryWrite) {
        return false;
    }
    target.text = text;
    reportChange(pin);
    return true;
}

void AudioHost::reserveText(int32_t pin, size_t capacity) {
    pins_.at(static_cast<size_t>(pin)).text.reserve(capacity);
}

bool AudioHost::setPinValue(int32_t pin, double value) {
    Pin& target = pins_.at(static_cast<size_t>(pin));
    // NaN equals nothing, itself included, so writing it is reported each time.
    if (target.value == value && !reportEveryWrite) {
        return false;
    }
    target.value = value;
    reportChange(pin);
    return true;
}

void AudioHost::setPinStream(int32_t pin, PinStatus status) {
    pins_.at(static_cast<size_t>(pin)).status = status;
    writeVariables();
    sendPinStatus(pin, status);
}

void AudioHost::reportChange(int32_t pin) {
    writeVariables();
    sendPinStatus(pin, PinStatus::OneOff);
}

void AudioHost::writeVariables() {
    for (size_t i = 0; i < pins_.size(); ++i) {
        const Pin& pin = pins_[i];
        void* variable = pin.description.variableAddress;
        if (variable == nullptr) {
            continue;
        }
        switch (static_cast<PinDatatype>(pin.description.datatype)) {
        case PinDatatype::Audio:
            // A lent buffer comes first, then the shared pin's, then the pin's own. Sharing goes
            // one step: it takes the other pin's own samples, even if that pin shares or borrows
            // in turn.
            store(variable, pin.lent != nullptr
                                ? pin.lent
                                : samplesOf(pin.sharesBufferOf >= 0 ? pin.sharesBufferOf
                                                                    : static_cast<int32_t>(i)));
            break;
        case PinDatatype::Text:
            store(variable, pin.text.c_str());
            break;
        case PinDatatype::Bool:
            // Any value but zero is true, so 0.5 stores 1, whereas the integer cases drop the
            // fraction and 2.9 stores 2.
            store(variable, static_cast<uint8_t>(pin.value != 0.0 ? 1 : 0));
            break;
        case PinDatatype::Int16:
            store(variable, static_cast<int16_t>(pin.value));
            break;
        case PinDatatype::Float32:
            store(variable, static_cast<float>(pin.value));
            break;
        case PinDatatype::Int32:
            store(variable, static_cast<int32_t>(pin.value));
            break;
        }
    }
}

void AudioHost::process(int32_t offset, int32_t count) {
    if (record_ == nullptr) {
        return;
    }
    // Buffers may have been lent, shared or moved since the last call, so the addresses are stored
    // afresh.
    writeVariables();
    callRoutine(record_->processEntry, record_->owner, offset, count);
}

void AudioHost::callRoutine(ProcessEntry routine, void* owner, int32_t offset, int32_t count) {
    routine(owner, offset, count);
}

bool AudioHost::processBlock(int32_t count) {
    for (size_t i = 0; i < pins_.size(); ++i) {
        // Lent buffers are their lender's to size; the others get room for the whole block before
        // it runs, and a negative count asks for none.
        if (pins_[i].isAudio() && pins_[i].lent == nullptr) {
            buffer(static_cast<int32_t>(i), static_cast<size_t>(std::max(count, int32_t{0})));
        }
    }
    return processStretch(0, count);
}

bool AudioHost::processStretch(int32_t offset, int32_t count) {
    // Decided before the call: a module that asks to sleep while processing still counts as having
    // run this stretch.
    const bool runs = record_ != nullptr && !sleeping_;
    if (runs) {
        process(offset, count);
    }
    // The host's time passes whether or not the module runs; wraps like the host's word.
    sampleClock_ =
        static_cast<int32_t>(static_cast<uint32_t>(sampleClock_) + static_cast<uint32_t>(count));
    return runs;
}

size_t AudioHost::countOf(AudioRequest request) const {
    const auto opcode = static_cast<size_t>(request);
    // The last slot gathers opcodes beyond the table, so it is not reported as the count of any
    // one request.
    return opcode < counts_.size() - 1 ? counts_[opcode] : 0;
}

void AudioHost::clearCounts() {
    counts_.fill(0);
}

intptr_t AudioHost::audioRequest(const Request& request) {
    // Unsigned, so a negative opcode becomes a huge number and lands in the last slot instead of
    // before the array.
    const auto opcode = static_cast<uint32_t>(request.opcode);
    ++counts_[opcode < counts_.size() - 1 ? opcode : counts_.size() - 1];
    return answer(request);
}

intptr_t AudioHost::createSharedTable(const Request& request) {
    // Here index carries the address that receives the table's pointer, ptr the table's name and
    // value its size. A missing one, or a failed obtain, answers 0 and leaves that address
    // untouched.
    if (request.index == 0 || request.ptr == nullptr || request.value <= 0) {
        return 0;
    }
    float* table = tables_->obtain(static_cast<const char*>(request.ptr), request.value);
    if (table == nullptr) {
        return 0;
    }
    store(reinterpret_cast<void*>(request.index), table);
    return 1;
}

intptr_t AudioHost::answer(const Request& request) {
    switch (static_cast<AudioRequest>(request.opcode)) {
    case AudioRequest::GetSampleClock:
        return sampleClock_;
    case AudioRequest::GetPinCount:
        return pinCountAnswer();
    case AudioRequest::GetHandle:
        return handleAnswer_;
    case AudioRequest::SetPinStatus: {
        const auto index = static_cast<size_t>(request.index);
        // Indices outside the learnt pins are ignored. The status is recorded without an event
        // back to the module.
        if (request.index >= 0 && index < pins_.size()) {
            pins_[index].status = static_cast<PinStatus>(request.value);
        }
        return 0;
    }
    case AudioRequest::Sleep:
        // From the next stretch on processing is skipped, though the clock runs on, until a pin
        // status event arrives.
        sleeping_ = true;
        return 0;
    case AudioRequest::CreateSharedTable:
        return createSharedTable(request);
    // These are counted like the rest but get the same 0 as an unknown opcode.
    case AudioRequest::GetBufferStartClock:
    case AudioRequest::PinRequest1:
    case AudioRequest::GetPinVariableAddress:
    case AudioRequest::PinRequest4:
    case AudioRequest::AddEvent:
    case AudioRequest::ProcessRoutineChanged:
        return 0;
    }
    return 0;
}

} // namespace kerrow::host
