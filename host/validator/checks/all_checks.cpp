#include "host/validator/checks/all_checks.h"

namespace kerrow::validator {

const std::vector<Check>& allChecks() {
    static const std::vector<Check> checks = [] {
        std::vector<Check> all;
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

} // namespace kerrow::validator
