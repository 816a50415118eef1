#include "host/validator/checks/all_checks.h"

#include <algorithm>
#include <sstream>

namespace kerrow::validator {

const std::vector<Check>& allChecks() {
    static const std::vector<Check> checks = [] {
        std::vector<Check> all;
        // Each check loads the library in a process of its own; this one does nothing else.
        all.push_back({"library", "load", [](CheckContext&) {}, 20,
                       "the library loads, makes one object and unloads in a process of its own, "
                       "its constructors and DllMain included"});
        addPropertiesChecks(all);
        addLifecycleChecks(all);
        addProcessChecks(all);
        addStatusChecks(all);
        addCurveChecks(all);
        addTableChecks(all);
        addEditorChecks(all);
        addPaintChecks(all);
        addHitChecks(all);
        addDragChecks(all);
        addPinTextChecks(all);
        addMisbehaviourChecks(all);
        addLocaleChecks(all);
        return all;
    }();
    return checks;
}

std::string groupNames(const char* separator) {
    std::string names;
    std::string_view last;
    for (const Check& check : allChecks()) {
        if (check.group != last) {
            names += (names.empty() ? "" : separator) + std::string(check.group);
            last = check.group;
        }
    }
    return names;
}

// A misspelt name would leave out what it meant and pass, and an empty one would run
// everything: both are a wrong command line.
std::string onlyError(const std::string& only) {
    std::vector<std::string> names;
    std::stringstream stream(only);
    for (std::string name; std::getline(stream, name, ',');) {
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    const std::string groups = "; the groups are " + groupNames(", ");
    if (names.empty()) {
        return "names no group or check" + groups;
    }
    for (const std::string& name : names) {
        const bool known = std::any_of(allChecks().begin(), allChecks().end(), [&](const Check& c) {
            return name == c.group || name == std::string(c.group) + "/" + std::string(c.name);
        });
        if (!known) {
            return "\"" + name + "\" names no group or check" + groups;
        }
    }
    return {};
}

const Check& firstLoadCheck() {
    return allChecks().front();
}

} // namespace kerrow::validator
