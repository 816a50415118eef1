/*
 * Loads one plug-in from an LV2 binary and acts as its host, with URID mapping, a worker and state
 * kept in memory. A scheduled job runs on the host's own thread or inside the schedule call,
 * depending on the style offered. Unless answered at once, its responses wait in answers_ until
 * answer() or settle() hands them to the plug-in on the caller's thread. queue_ guards the jobs,
 * the answers and the thread's flags; working_ keeps activate, deactivate and restore apart from a
 * job on the thread. No code here holds queue_ while calling into the plug-in.
 */
#include "tests/host/lv2/plugin_host.h"

#include "host/validator/watches/allocation_counter.h"

#include <lv2/atom/atom.h>

#include <dlfcn.h>

#include <chrono>
#include <stdexcept>

namespace kerrow::lv2_test {

PluginHost::PluginHost(const std::string& binary, const std::string& bundle, Offer offer,
                       uint32_t descriptorIndex)
    : style_(offer.worker) {
    library_ = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        throw std::runtime_error(dlerror());
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library_, "lv2_descriptor"));
    descriptor_ = entry != nullptr ? entry(descriptorIndex) : nullptr;
    if (descriptor_ == nullptr) {
        // A constructor that throws gets no destructor call, so each failure from here on closes
        // the library itself.
        dlclose(library_);
        throw std::runtime_error(binary + " has no plug-in " + std::to_string(descriptorIndex));
    }
    if (offer.map) {
        features_.push_back(&mapFeature_);
    }
    if (style_ != Worker::None) {
        features_.push_back(&workerFeature_);
    }
    // LV2 ends the feature list with a null pointer, so this comes after the optional entries.
    features_.push_back(nullptr);
    instance_ =
        descriptor_->instantiate(descriptor_, offer.sampleRate, bundle.c_str(), features_.data());
    if (instance_ == nullptr) {
        dlclose(library_);
        throw std::runtime_error("instantiate failed");
    }
    // Started last, because serve() works on instance_.
    if (style_ == Worker::Thread) {
        thread_ = std::thread([this] { serve(); });
    }
}

// Jobs still queued are dropped, since serve() looks at stopping_ before it takes one; a running
// job is waited for. The join comes before cleanup because that job uses the instance, and cleanup
// before dlclose because its code lives in the library.
PluginHost::~PluginHost() {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(queue_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    descriptor_->cleanup(instance_);
    dlclose(library_);
}

// Waits for a job running on the worker thread to end, and keeps the next one out meanwhile.
void PluginHost::activate() {
    const std::lock_guard alone(working_);
    descriptor_->activate(instance_);
}

void PluginHost::deactivate() {
    const std::lock_guard alone(working_);
    descriptor_->deactivate(instance_);
}

// Needs a plug-in that returns a worker interface from extension_data; the result is used as it
// comes.
const LV2_Worker_Interface& PluginHost::worker() const {
    return *static_cast<const LV2_Worker_Interface*>(
        descriptor_->extension_data(LV2_WORKER__interface));
}

// Runs one job to its end on the calling thread. The respond handle points to a local, so the
// plug-in may respond only until work() returns. The callback takes queue_ for a kept answer, so
// the caller must not hold it.
LV2_Worker_Status PluginHost::doWork(const Bytes& job, bool answerAtOnce) {
    struct Respond {
        PluginHost* host;
        bool atOnce;
    } respond{this, answerAtOnce};
    return worker().work(
        instance_,
        [](LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
            auto* r = static_cast<Respond*>(handle);
            if (r->atOnce) {
                return r->host->worker().work_response(r->host->instance_, size, data);
            }
            const auto* bytes = static_cast<const uint8_t*>(data);
            const validator::HostCode host;
            const std::lock_guard lock(r->host->queue_);
            // Copied, because the plug-in's data need not outlive the callback.
            r->host->answers_.emplace_back(bytes, bytes + size);
            return LV2_WORKER_SUCCESS;
        },
        &respond, static_cast<uint32_t>(job.size()), job.data());
}

void PluginHost::serve() {
    std::unique_lock lock(queue_);
    for (;;) {
        // A hold keeps queued jobs waiting, but stopping_ overrides it, so a held host can still
        // be destroyed.
        changed_.wait(lock, [this] { return stopping_ || (!held_ && !jobs_.empty()); });
        if (stopping_) {
            return;
        }
        const Bytes job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set under the same lock as the pop, so settle() cannot find the queue empty and take a
        // job in progress for finished.
        busy_ = true;
        // Released during the work, so that schedule() can queue more jobs and the respond
        // callback can store its answers.
        lock.unlock();
        {
            const std::lock_guard inside(working_);
            doWork(job, false);
        }
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

// Waits until the thread has no job left, then delivers the answers. Under a hold it does not
// wait, and queued jobs stay where they are. Without a thread it only delivers.
void PluginHost::settle() {
    if (thread_.joinable()) {
        std::unique_lock lock(queue_);
        if (!changed_.wait_for(lock, std::chrono::seconds(60),
                               [this] { return held_ || (jobs_.empty() && !busy_); })) {
            throw std::runtime_error("the worker thread did not finish in a minute");
        }
    }
    answer();
}

// Does not interrupt a job already running. The notification starts the thread again on release,
// and lets a waiting settle() return when a hold begins.
void PluginHost::hold(bool held) {
    {
        const std::lock_guard lock(queue_);
        held_ = held;
    }
    changed_.notify_all();
}

void PluginHost::answer() {
    std::vector<Bytes> answers;
    {
        const validator::HostCode host;
        const std::lock_guard lock(queue_);
        // Swapped out so that work_response runs without queue_; a response that schedules another
        // job can then take the lock.
        answers.swap(answers_);
    }
    for (const auto& answer : answers) {
        worker().work_response(instance_, static_cast<uint32_t>(answer.size()), answer.data());
    }
    const validator::HostCode host;
    // Destroys the copies while HostCode is in scope; answers was declared earlier, so its
    // destructor runs only after that scope has ended.
    answers = {};
}

LV2_URID PluginHost::map(LV2_URID_Map_Handle handle, const char* uri) {
    auto* host = static_cast<PluginHost*>(handle);
    const std::lock_guard lock(host->urisLock_);
    auto& urids = host->urids_;
    // Ids count from 1, as LV2 keeps 0 for no id: the first URI gets 1, the second 2. For a known
    // URI emplace inserts nothing and returns the old id.
    return urids.emplace(uri, static_cast<LV2_URID>(urids.size() + 1)).first->second;
}

std::string PluginHost::unmap(LV2_URID urid) const {
    const std::lock_guard lock(urisLock_);
    for (const auto& [uri, id] : urids_) {
        if (id == urid) {
            return uri;
        }
    }
    return "";
}

LV2_Worker_Status PluginHost::schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                       const void* data) {
    auto* host = static_cast<PluginHost*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    Bytes job;
    {
        // The host's own copy, not the plug-in's allocation.
        const validator::HostCode hostCode;
        job.assign(bytes, bytes + size);
    }
    // Both inside styles finish the work before schedule() returns. InsideBoth also delivers the
    // responses by then; otherwise they wait for answer().
    if (host->style_ != Worker::Thread) {
        // Inside the call, as a host that is not keeping time does it.
        return host->doWork(job, host->style_ == Worker::InsideBoth);
    }
    {
        const validator::HostCode hostCode;
        const std::lock_guard lock(host->queue_);
        host->jobs_.push_back(std::move(job));
    }
    host->changed_.notify_all();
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
            // Only strings can be kept, since State holds text; another type is refused with an
            // error for the plug-in to see.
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
    // LV2 does not let restore run alongside the worker, so a running job is waited for.
    const std::lock_guard alone(working_);
    return iface->restore(
        instance_,
        [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
           uint32_t* flags) -> const void* {
            auto* c = static_cast<Context*>(handle);
            // State is keyed by URI, not by id, so it can be restored in another PluginHost that
            // numbered its URIs differently.
            const auto found = c->state->find(c->host->unmap(key));
            if (found == c->state->end()) {
                return nullptr;
            }
            *size = found->second.size() + 1;
            *type = map(c->host, LV2_ATOM__String);
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            // Points into the caller's State, so nothing is copied or freed. The size given above
            // counts the closing null that save() strips: "abc" is kept as 3 characters and handed
            // back as 4 bytes.
            return found->second.c_str();
        },
        &context, 0, nullptr);
}

} // namespace kerrow::lv2_test
