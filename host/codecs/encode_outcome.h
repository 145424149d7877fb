// How every encoder ends, and the one message for an output it could not
// write.
#pragma once

#include <string>

#include "errors.h"

namespace ondule {

// Abandoned: the rows stopped coming (a cancel, a filter that failed).
enum class EncodeOutcome { Written, Failed, Abandoned };

inline Failure write_failure(const std::string& shownName, const std::string& reason) {
    return Failure(shownName + ": cannot write: " + reason);
}

// Throws Cancelled when abandoned, write_failure(shownName, reason()) when
// failed; reason is asked only then, while the library's error is fresh.
template <typename Reason>
void check_outcome(EncodeOutcome outcome, const std::string& shownName, Reason reason) {
    if (outcome == EncodeOutcome::Abandoned) throw Cancelled();
    if (outcome == EncodeOutcome::Failed) throw write_failure(shownName, reason());
}

}  // namespace ondule
