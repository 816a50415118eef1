#include "host/chain/module_rack.h"

#include "host/program/library_option.h"
#include "host/program/program_error.h"

#include <mutex>
#include <span>
#include <stdexcept>

namespace kerrow::chain {

namespace {

// The answer to every module's GetHandle: one value, so the channels share one table, which
// the interface names after it.
constexpr int32_t kRackHandle = 1;
constexpr char kRackTableName[] = "QM wave shaper curve 1";
constexpr int32_t kCurveEntries = 513;

// The library shares one routine record among its audio objects and one pin accessor among
// its editors, and counts on its host to call each side from one thread at a time. Racks on
// threads side by side take turns for everything but the processing routine, which touches
// only its own module.
std::mutex dispatching;

} // namespace

ModuleRack::ModuleRack(const Settings& settings)
    : library_(program::loadLibrary(settings.libraryPath)) {
    if (settings.channels < 1) {
        throw std::invalid_argument("a rack needs at least one channel");
    }
    const std::lock_guard turn(dispatching);
    try {
        place(settings);
    } catch (...) {
        modules_.clear(); // closed in our turn too
        throw;
    }
}

void ModuleRack::place(const Settings& settings) {
    host::Session::Options options;
    options.handle = kRackHandle;
    options.blockSize = settings.blockSize;
    options.sampleRate = static_cast<float>(settings.sampleRate);
    options.curve = settings.curveText;
    try {
        for (int32_t c = 0; c < settings.channels; ++c) {
            modules_.push_back(std::make_unique<host::Session>(*library_, tables_, options));
        }
    } catch (const host::PlacingError& error) {
        throw program::ProgramError("cannot use library: " + std::string(error.what()));
    }
}

ModuleRack::~ModuleRack() {
    const std::lock_guard turn(dispatching);
    modules_.clear();
}

void ModuleRack::start() {
    const std::lock_guard turn(dispatching);
    for (auto& module : modules_) {
        module->setInputStatus(PinStatus::Streaming);
    }
}

void ModuleRack::process(std::span<float* const> channels, int32_t count) {
    if (channels.size() != modules_.size()) {
        throw std::invalid_argument("one channel per module");
    }
    for (size_t c = 0; c < modules_.size(); ++c) {
        const std::span<float> samples(channels[c], static_cast<size_t>(count));
        modules_[c]->process(samples, samples);
    }
}

void ModuleRack::process(std::vector<std::vector<float>>& channels, int32_t count) {
    std::vector<float*> planes;
    for (auto& channel : channels) {
        planes.push_back(channel.data());
    }
    process(planes, count);
}

void ModuleRack::stop() {
    const std::lock_guard turn(dispatching);
    for (auto& module : modules_) {
        module->setInputStatus(PinStatus::Stopped);
    }
}

const float* ModuleRack::table() const {
    const host::SharedTable* shared = tables_.find(kRackTableName);
    return shared != nullptr && shared->size() >= kCurveEntries ? shared->entries() : nullptr;
}

const std::string& ModuleRack::shapeText() const {
    const host::PlacedModule& first = modules_.front()->module();
    return first.pinText(first.shapePin());
}

} // namespace kerrow::chain
