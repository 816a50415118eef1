#pragma once
// One check of the validator: a named step that plays the host to a loaded library and notes
// everything it saw going wrong. Each check runs in isolation with a time limit, from a seed
// of its own derived from the run's seed and its name, so that `--seed N --only NAME` runs
// exactly the same calls again.

#include "host/core/module_library.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kerrow::validator {

// Deterministic on every platform: the standard distributions are not.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next();
    // 0 .. n-1; n > 0.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    // lo .. hi inclusive.
    int32_t range(int32_t lo, int32_t hi);
    // [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    float between(float lo, float hi);
    template <class T> const T& pick(const std::vector<T>& from) {
        return from[below(static_cast<uint32_t>(from.size()))];
    }

private:
    uint64_t state_;
};

class CheckContext {
public:
    CheckContext(const host::ModuleLibrary& libraryFile, uint64_t seed, int strictness)
        : library(libraryFile), rng(seed), level(strictness) {}

    const host::ModuleLibrary& library;
    Rng rng;
    const int level; // 1..10

    // Iteration counts grow with the level.
    int times(int perLevel) const { return perLevel * level; }

    // Notes a failure and carries on; only the first few are kept in full.
    void fail(const std::string& message);
    template <class Describe> void expect(bool ok, Describe&& describe) {
        if (!ok) {
            fail(describe());
        }
    }
    bool failed() const { return failureCount_ > 0; }
    // Says what the run depended on (which locale served, say); shown with the summary.
    void note(const std::string& what) { notes_.push_back(what); }
    const std::vector<std::string>& notes() const { return notes_; }
    // Ends the check as skipped, when the system lacks what it needs.
    void skip(const std::string& why) { skipped_ = why; }

    const std::vector<std::string>& failures() const { return failures_; }
    int failureCount() const { return failureCount_; }
    const std::string& skipped() const { return skipped_; }

private:
    static constexpr int kKeptFailures = 4;
    std::vector<std::string> failures_;
    std::vector<std::string> notes_;
    int failureCount_ = 0;
    std::string skipped_;
};

struct Check {
    std::string_view group;
    std::string_view name;
    void (*run)(CheckContext&);
    double timeLimitSeconds; // at level 10; lower levels get proportionally less, at least 10 s
    std::string_view description; // one line: what the check holds the library to
};

// The seed of one check within a run.
uint64_t checkSeed(uint64_t runSeed, const Check& check);

} // namespace kerrow::validator
