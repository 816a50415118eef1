#include "tests/host/lv2/plugin_host.h"

#include "host/validator/watches/allocation_counter.h"

#include <lv2/atom/atom.h>

#include <dlfcn.h>

#include <stdexcept>

namespace kerrow::lv2_test {

PluginHost::PluginHost(const std::string& binary, const std::string& bundle, Offer offer) {
    library_ = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        throw std::runtime_error(dlerror());
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library_, "lv2_descriptor"));
    descriptor_ = entry != nullptr ? entry(0) : nullptr;
    if (descriptor_ == nullptr) {
        throw std::runtime_error(binary + " has no plug-in");
    }
    if (offer.map) {
        features_.push_back(&mapFeature_);
    }
    if (offer.worker) {
        features_.push_back(&workerFeature_);
    }
    features_.push_back(nullptr);
    instance_ = descriptor_->instantiate(descriptor_, 48000.0, bundle.c_str(), features_.data());
    if (instance_ == nullptr) {
        throw std::runtime_error("instantiate failed");
    }
}

PluginHost::~PluginHost() {
    if (instance_ != nullptr) {
        descriptor_->cleanup(instance_);
    }
    dlclose(library_);
}

void PluginHost::work() {
    auto* worker = static_cast<const LV2_Worker_Interface*>(
        descriptor_->extension_data(LV2_WORKER__interface));
    while (!jobs_.empty()) {
        const std::vector<uint8_t> job = std::move(jobs_.front());
        jobs_.pop_front();
        worker->work(
            instance_,
            [](LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
                auto* list = static_cast<std::vector<std::vector<uint8_t>>*>(handle);
                const auto* bytes = static_cast<const uint8_t*>(data);
                list->emplace_back(bytes, bytes + size);
                return LV2_WORKER_SUCCESS;
            },
            &answers_, static_cast<uint32_t>(job.size()), job.data());
    }
}

void PluginHost::answer() {
    auto* worker = static_cast<const LV2_Worker_Interface*>(
        descriptor_->extension_data(LV2_WORKER__interface));
    for (const auto& answer : answers_) {
        worker->work_response(instance_, static_cast<uint32_t>(answer.size()), answer.data());
    }
    answers_.clear();
}

LV2_URID PluginHost::map(LV2_URID_Map_Handle handle, const char* uri) {
    auto& urids = static_cast<PluginHost*>(handle)->urids_;
    return urids.emplace(uri, static_cast<LV2_URID>(urids.size() + 1)).first->second;
}

std::string PluginHost::unmap(LV2_URID urid) const {
    for (const auto& [uri, id] : urids_) {
        if (id == urid) {
            return uri;
        }
    }
    return "";
}

LV2_Worker_Status PluginHost::schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                       const void* data) {
    // The host's own queue, not the plug-in's allocation.
    const validator::HostCode host;
    const auto* bytes = static_cast<const uint8_t*>(data);
    static_cast<PluginHost*>(handle)->jobs_.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

LV2_State_Status PluginHost::save(State& state) {
    auto* iface =
        static_cast<const LV2_State_Interface*>(descriptor_->extension_data(LV2_STATE__interface));
    struct Context {
        PluginHost* host;
        State* state;
    } context{this, &state};
    return iface->save(
        instance_,
        [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
           uint32_t) {
            auto* c = static_cast<Context*>(handle);
            if (type != map(c->host, LV2_ATOM__String)) {
                return LV2_STATE_ERR_BAD_TYPE;
            }
            (*c->state)[c->host->unmap(key)] =
                std::string(static_cast<const char*>(value), size > 0 ? size - 1 : 0);
            return LV2_STATE_SUCCESS;
        },
        &context, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
}

LV2_State_Status PluginHost::restore(const State& state) {
    auto* iface =
        static_cast<const LV2_State_Interface*>(descriptor_->extension_data(LV2_STATE__interface));
    struct Context {
        PluginHost* host;
        const State* state;
    } context{this, &state};
    return iface->restore(
        instance_,
        [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
           uint32_t* flags) -> const void* {
            auto* c = static_cast<Context*>(handle);
            const auto found = c->state->find(c->host->unmap(key));
            if (found == c->state->end()) {
                return nullptr;
            }
            *size = found->second.size() + 1;
            *type = map(c->host, LV2_ATOM__String);
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return found->second.c_str();
        },
        &context, 0, nullptr);
}

} // namespace kerrow::lv2_test
