#pragma once
// The checks by group, one file each.

#include "host/validator/check.h"

#include <string>
#include <vector>

namespace kerrow::validator {

// Every check, group after group, in the order they run.
const std::vector<Check>& allChecks();
// The groups' names, in order, joined by `separator`.
std::string groupNames(const char* separator);
// Empty when every name in `only` (joined by ",") names a group or a check, else what is wrong.
std::string onlyError(const std::string& only);
// The check the first load's faults are reported under.
const Check& firstLoadCheck();

void addPropertiesChecks(std::vector<Check>& checks);
void addLifecycleChecks(std::vector<Check>& checks);
void addProcessChecks(std::vector<Check>& checks);
void addStatusChecks(std::vector<Check>& checks);
void addCurveChecks(std::vector<Check>& checks);
void addEditorChecks(std::vector<Check>& checks);
void addPaintChecks(std::vector<Check>& checks);
void addHitChecks(std::vector<Check>& checks);
void addDragChecks(std::vector<Check>& checks);
void addPinTextChecks(std::vector<Check>& checks);
void addTableChecks(std::vector<Check>& checks);
void addMisbehaviourChecks(std::vector<Check>& checks);
void addLocaleChecks(std::vector<Check>& checks);

} // namespace kerrow::validator
