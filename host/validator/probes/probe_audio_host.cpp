/*
 * Hosts one audio module and records what it does to memory, tables and its processing routine,
 * for checks to read afterwards. Requests arrive in answer(), which serves audio pins from guarded
 * buffers, notes statuses and table requests, and passes most of the rest to AudioHost.
 * pinsLearnt() must have run before a buffer or a pin role is used, since it creates both.
 * process() then resets the figures of the last call, callRoutine() fills them in around the
 * routine itself, and the accessors and tableDamage() report the outcome.
 */
#include "host/validator/probes/probe_audio_host.h"

#include "host/validator/probes/probe_callback.h"
#include "host/validator/watches/allocation_counter.h"

#include <algorithm>
#include <cstring>

namespace kerrow::validator {

namespace {

// Entries the library may write; those after them are guards of the table itself.
constexpr int32_t kWrittenEntries = ProbeAudioHost::kTableLastEntry + 1;
// A NaN pattern, so it has to be compared through bitsOf(): as a float it would not even equal
// itself.
constexpr uint32_t kTableGuardBits = 0x7FC05AFEu;

} // namespace

ProbeAudioHost::ProbeAudioHost(const Behaviour& behaviour, host::SharedTables* tables)
    : AudioHost(tables), giveTable_(behaviour.giveTable) {
    setHandleAnswer(behaviour.handle);
    reportEveryWrite = true;
}

ProbeAudioHost::ProbeAudioHost(const host::ModuleLibrary& library, const Behaviour& behaviour,
                               host::SharedTables* tables)
    : ProbeAudioHost(behaviour, tables) {
    // The delegated constructor has finished by now, so a request the module sends while it is
    // being made already finds the chosen handle and table behaviour.
    attach(static_cast<PlugRecord*>(library.makeModule(
        0, ModuleKind::Audio, behaviour.callback ? &probeCallback : nullptr, handle())));
    // Whatever routine creation left in the record is the baseline; only changes after this point
    // need an announcement.
    if (record() != nullptr) {
        announcedRoutine_ = record()->processEntry;
    }
}

// Keeps the first fault only, so a later one cannot hide where the trouble began. The known
// routine is left as it is here; only a notice moves it.
void ProbeAudioHost::checkRoutineAnnounced(const std::string& where) {
    if (record() != nullptr && routineFault_.empty() &&
        record()->processEntry != announcedRoutine_) {
        routineFault_ = where + ": processEntry changed without a ProcessRoutineChanged request";
    }
}

// Closes while this class is still whole: in the base destructor the watched buffers would be gone
// and virtual calls would no longer reach the overrides here.
ProbeAudioHost::~ProbeAudioHost() {
    close();
}

// Rebuilds everything kept per pin from the descriptions just learnt. Clearing before resizing
// drops old buffers, null-text flags and reports, which resize alone would keep. The first pin of
// each kind takes the role, and later ones leave it alone.
void ProbeAudioHost::pinsLearnt() {
    pinCount_ = static_cast<int32_t>(pins().size());
    watched_.clear();
    watched_.resize(pins().size());
    shapePin_ = inPin_ = outPin_ = resetPin_ = -1;
    for (int32_t index = 0; index < pinCount_; ++index) {
        const Pin& pin = this->pin(index);
        const auto type = static_cast<PinDatatype>(pin.description.datatype);
        if (type == PinDatatype::Audio) {
            watched_[index].buffer = std::make_unique<GuardedBuffer>(kMaxOffset + kMaxCount);
            int32_t& role = pin.isInput() ? inPin_ : outPin_;
            role = role < 0 ? index : role;
        } else if (type == PinDatatype::Text && pin.isInput() && shapePin_ < 0) {
            shapePin_ = index;
        } else if (type == PinDatatype::Bool && pin.isInput() && resetPin_ < 0) {
            resetPin_ = index;
        }
    }
}

// Valid for audio pins only, as other pins have no buffer; an index out of range throws.
float* ProbeAudioHost::samplesOf(int32_t pin) {
    return watched_.at(pin).buffer->data();
}

// The base class writes the ordinary values first, then null goes over the text variables marked
// for it. In the other order the base would overwrite the null.
void ProbeAudioHost::writeVariables() {
    AudioHost::writeVariables();
    for (size_t i = 0; i < watched_.size(); ++i) {
        void* variable = pins()[i].description.variableAddress;
        if (watched_[i].nullText && variable != nullptr) {
            const char* none = nullptr;
            std::memcpy(variable, &none, sizeof none);
        }
    }
}

// Lowers the flag before the text is set, or writeVariables() would go on putting null over it.
void ProbeAudioHost::setText(int32_t pin, const std::string& text) {
    watched_.at(pin).nullText = false;
    setPinText(pin, text);
}

void ProbeAudioHost::setNullText(int32_t pin) {
    watched_.at(pin).nullText = true;
    setPinText(pin, "");
}

bool ProbeAudioHost::process(int32_t offset, int32_t count, bool inPlace) {
    // An index of -1 gives the output pin its own buffer again, undoing the sharing of an earlier
    // in-place call.
    shareBuffer(outPin_, inPlace && inPin_ >= 0 ? inPin_ : -1);
    // Cleared in case processStretch() never reaches callRoutine(); the figures of the previous
    // call would otherwise pass for this one's.
    lastAllocations_ = 0;
    lastCalls_ = 0;
    lastCall_ = nullptr;
    const bool done = processStretch(offset, count);
    checkRoutineAnnounced("after a processing call");
    return done;
}

void ProbeAudioHost::callRoutine(ProcessEntry routine, void* owner, int32_t offset, int32_t count) {
    // Both watches open directly around the routine, so what the host does before and after it in
    // processStretch() is not charged to the module.
    const AllocationWatch watch;
    const CallWatch calls;
    routine(owner, offset, count);
    lastAllocations_ = watch.count();
    lastCalls_ = calls.count();
    lastCall_ = calls.first();
}

intptr_t ProbeAudioHost::answer(const host::Request& request) {
    const auto index = static_cast<int32_t>(request.index);
    const bool known = index >= 0 && static_cast<size_t>(index) < watched_.size();
    switch (static_cast<AudioRequest>(request.opcode)) {
    case AudioRequest::GetPinVariableAddress:
        return known && watched_[index].buffer != nullptr
                   ? reinterpret_cast<intptr_t>(watched_[index].buffer->data())
                   : 0;
    // The report is noted only for a pin that exists, but the base class gets the request either
    // way. The value carries the status and the pointer field carries the clock.
    case AudioRequest::SetPinStatus:
        if (known) {
            StatusReport& report = watched_[index].report;
            report.status = static_cast<PinStatus>(request.value);
            report.clock = static_cast<int32_t>(reinterpret_cast<intptr_t>(request.ptr));
            ++report.count;
        }
        return AudioHost::answer(request);
    case AudioRequest::CreateSharedTable:
        return createSharedTable(request);
    case AudioRequest::ProcessRoutineChanged:
        // The host reads processEntry as it hears of the change: it must hold the new routine.
        if (record() != nullptr && routineFault_.empty() &&
            record()->processEntry == announcedRoutine_) {
            routineFault_ = "ProcessRoutineChanged came while processEntry still held the "
                            "routine the host knew";
        }
        // Taken over even after a fault, so the next change is measured against the routine now in
        // place.
        if (record() != nullptr) {
            announcedRoutine_ = record()->processEntry;
        }
        return AudioHost::answer(request);
    default:
        return AudioHost::answer(request);
    }
}

// Logs the request before deciding on it, so refused ones show up in tableRequests() too. A
// refusal returns 0 and leaves the store untouched.
intptr_t ProbeAudioHost::createSharedTable(const host::Request& request) {
    const bool named = request.ptr != nullptr;
    const std::string name = named ? static_cast<const char*>(request.ptr) : "";
    tableRequests_.push_back({name, request.value, request.opt});
    // Has to be looked up before the base class answers, since afterwards a newly created table
    // would be found as well.
    const bool fresh = named && tables().find(name) == nullptr;
    const intptr_t given = giveTable_ ? AudioHost::answer(request) : 0;
    if (given == 0) {
        return 0;
    }
    // Only a new table gets its guard entries, so damage done through another host sharing the
    // store is not painted over. With 514 entries requested, just entry 513 is filled.
    if (fresh) {
        float* table = tables().find(name)->entries();
        for (int32_t i = kWrittenEntries; i < request.value; ++i) {
            table[i] = floatOf(kTableGuardBits);
        }
    }
    if (std::find(tableNames_.begin(), tableNames_.end(), name) == tableNames_.end()) {
        tableNames_.push_back(name);
    }
    return given;
}

// Gives the first table granted, and null if it has fewer than 514 entries, so a caller can read
// 0..512 without a further check.
const float* ProbeAudioHost::table() const {
    if (tableNames_.empty()) {
        return nullptr;
    }
    const host::SharedTable* first = tables().find(tableNames_.front());
    return first != nullptr && first->size() >= kWrittenEntries + 1 ? first->entries() : nullptr;
}

// Looks at the memory around each table first, then at the entries past 512, and returns the first
// damage found. Names no longer in the store are passed over.
std::string ProbeAudioHost::tableDamage() const {
    for (const std::string& name : tableNames_) {
        const host::SharedTable* table = tables().find(name);
        if (table == nullptr) {
            continue;
        }
        if (!table->guardsIntact()) {
            return "memory around the table \"" + name + "\" was written (outside its " +
                   std::to_string(table->size()) + " entries)";
        }
        for (int32_t i = kWrittenEntries; i < table->size(); ++i) {
            if (bitsOf(table->entries()[i]) != kTableGuardBits) {
                return "entry " + std::to_string(i) + " of the table \"" + name +
                       "\" was written: only entries 0.." + std::to_string(kTableLastEntry) +
                       " may be";
            }
        }
    }
    return {};
}

} // namespace kerrow::validator
