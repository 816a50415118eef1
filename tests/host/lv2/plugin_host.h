#pragma once
// A small LV2 host for the bridge's own tests: loads a plug-in binary by path, offers the
// features a test asks for, and runs the worker the way real hosts do, after run returns.

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace kerrow::lv2_test {

class PluginHost {
public:
    struct Offer {
        bool map = true;
        bool worker = true;
    };

    PluginHost(const std::string& binary, const std::string& bundle, Offer offer);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    LV2_Handle instance() const { return instance_; }
    void connect(uint32_t port, void* data) { descriptor_->connect_port(instance_, port, data); }
    void activate() { descriptor_->activate(instance_); }
    void deactivate() { descriptor_->deactivate(instance_); }
    // One cycle: run, then the worker's jobs and their answers, as a real host delivers them.
    void run(uint32_t count) {
        runAudio(count);
        work();
        answer();
    }
    // The three steps apart: the plug-in's run alone, the jobs it scheduled, their answers.
    void runAudio(uint32_t count) { descriptor_->run(instance_, count); }
    void work();
    void answer();

    // The state the plug-in saves, by key URI; restore gives it back.
    using State = std::map<std::string, std::string>;
    LV2_State_Status save(State& state);
    LV2_State_Status restore(const State& state);

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri);
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                      const void* data);
    std::string unmap(LV2_URID urid) const;

    void* library_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle instance_ = nullptr;
    std::map<std::string, LV2_URID> urids_;
    LV2_URID_Map map_{this, &PluginHost::map};
    LV2_Worker_Schedule schedule_{this, &PluginHost::schedule};
    LV2_Feature mapFeature_{LV2_URID__map, &map_};
    LV2_Feature workerFeature_{LV2_WORKER__schedule, &schedule_};
    std::vector<const LV2_Feature*> features_;
    std::deque<std::vector<uint8_t>> jobs_;
    std::vector<std::vector<uint8_t>> answers_;
};

} // namespace kerrow::lv2_test
