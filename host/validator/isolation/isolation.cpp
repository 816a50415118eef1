#include "host/validator/isolation/isolation.h"

#include <exception>

namespace kerrow::validator::detail {

Outcome runHere(const Check& check, const host::ModuleLibrary& library, uint64_t seed, int level) {
    CheckContext context(library, seed, level);
    try {
        check.run(context);
    } catch (const std::exception& error) {
        context.fail(std::string("the check stopped: ") + error.what());
    }
    Outcome outcome;
    if (context.failed()) {
        outcome.status = Outcome::Status::Failed;
        outcome.messages = context.failures();
        outcome.failureCount = context.failureCount();
    } else if (!context.skipped().empty()) {
        outcome.status = Outcome::Status::Skipped;
        outcome.messages = {context.skipped()};
    }
    return outcome;
}

} // namespace kerrow::validator::detail
