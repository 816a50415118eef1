#pragma once
// A small LV2 host for the bridge's own tests: loads a plug-in binary by path, offers the
// features a test asks for, and runs the worker in any of the ways real hosts do.

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kerrow::lv2_test {

// How the host runs the plug-in's work, each a way the worker extension allows.
enum class Worker {
    None,       // no worker offered
    Thread,     // a thread of its own; answers delivered after a later run
    InsideWork, // the work done inside schedule_work, the answer after the run
    InsideBoth, // the work and its answer both inside schedule_work (a free-wheeling export)
};

class PluginHost {
public:
    struct Offer {
        bool map = true;
        Worker worker = Worker::InsideWork;
        double sampleRate = 48000.0;
    };

    PluginHost(const std::string& binary, const std::string& bundle, Offer offer,
               uint32_t descriptorIndex = 0);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    LV2_Handle instance() const { return instance_; }
    const LV2_Descriptor& descriptor() const { return *descriptor_; }
    void connect(uint32_t port, void* data) { descriptor_->connect_port(instance_, port, data); }
    // Never while the worker thread is inside work: the instantiation class runs alone.
    void activate();
    void deactivate();
    // One cycle: run, then the answers of the work done so far, as a real host delivers them.
    void run(uint32_t count) {
        runAudio(count);
        answer();
    }
    void runAudio(uint32_t count) { descriptor_->run(instance_, count); }
    // Waits for the worker thread to finish the work scheduled so far (up to a minute), then
    // delivers the answers; with no thread only the answers.
    void settle();
    // With the worker thread: while held, scheduled work waits.
    void hold(bool held);
    void answer();

    // The state the plug-in saves, by key URI; restore gives it back.
    using State = std::map<std::string, std::string>;
    LV2_State_Status save(State& state);
    LV2_State_Status restore(const State& state);

private:
    using Bytes = std::vector<uint8_t>;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri);
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                      const void* data);
    std::string unmap(LV2_URID urid) const;
    const LV2_Worker_Interface& worker() const;
    LV2_Worker_Status doWork(const Bytes& job, bool answerAtOnce);
    void serve();

    Worker style_;
    void* library_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle instance_ = nullptr;
    mutable std::mutex urisLock_; // save may map beside run
    std::map<std::string, LV2_URID> urids_;
    LV2_URID_Map map_{this, &PluginHost::map};
    LV2_Worker_Schedule schedule_{this, &PluginHost::schedule};
    LV2_Feature mapFeature_{LV2_URID__map, &map_};
    LV2_Feature workerFeature_{LV2_WORKER__schedule, &schedule_};
    std::vector<const LV2_Feature*> features_;

    std::mutex queue_; // jobs, answers and the thread's flags
    std::condition_variable changed_;
    std::deque<Bytes> jobs_;
    std::vector<Bytes> answers_;
    bool held_ = false;
    bool busy_ = false;
    bool stopping_ = false;
    std::mutex working_; // held by the thread inside work and by the instantiation class
    std::thread thread_;
};

} // namespace kerrow::lv2_test
