#pragma once
// A shaper Module placed in our host, driven only through its record.

#include "host/core/recording_hosts.h"
#include "shaper/module.h"
#include "shaper/transfer_table.h"

#include <cstdio>
#include <string>

namespace kerrow::testing {

inline std::string tableName(int32_t handle) {
    char name[kTableNameSize];
    formatTableName(name, handle);
    return name;
}

struct HostedShaper {
    host::RecordingAudioHost host;
    Module* module;

    HostedShaper() : module(make(host)) {}
    explicit HostedShaper(host::SharedTables& tables) : host(tables), module(make(host)) {}

    // The host's table for this module's handle; made (zero-filled) if it is not there yet,
    // so a test can fill it before the module first builds it.
    host::SharedTable& table() {
        const std::string name = tableName(host.handleAnswer());
        host.tables().obtain(name, kTableEntries);
        return *host.tables().find(name);
    }
    ProcessEntry routine() const { return host.record()->processEntry; }

    static ProcessEntry streamingRoutine() {
        return QMModule_base::routineOf<Module, &Module::processSignal>().routine;
    }
    static ProcessEntry countdownRoutine() {
        return QMModule_base::routineOf<Module, &Module::processSignalCountdown>().routine;
    }

private:
    static Module* make(host::RecordingAudioHost& host) {
        auto* module = new Module(&host::hostCallback, host.handle());
        host.attach(module->record());
        return module;
    }
};

} // namespace kerrow::testing
