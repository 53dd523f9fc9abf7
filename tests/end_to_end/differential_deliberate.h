// Where the bridge answers differently from the hosted driver in-process on
// purpose: the one table of the differential soak's deliberate
// differences, each with its reason.  Any other difference is a finding.
#pragma once

#include <string>

#include "differential_calls.h"
#include "differential_sides.h"

struct DeliberateDifference {
    const char* what;
    const char* reason;
    // Whether the entry accounts for the call's differences.
    bool (*applies)(const Configuration& configuration, const Call& call, const Outcome& bridge, const Outcome& direct);
};

extern const DeliberateDifference DeliberateDifferences[];
extern const size_t DeliberateDifferenceCount;

// The index of the entry that accounts for the call's differences, or -1.
int DeliberateFor(const Configuration& configuration, const Call& call, const Outcome& bridge, const Outcome& direct);
