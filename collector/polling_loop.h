#pragma once

#include "collector/run_state.h"
#include "platform/platform.h"

namespace keldrun {

// The main loop. Each round notes StartMinute, checks the minute every
// Time2Check pause until it differs from StartMinute, sleeps one more pause
// and, when an ordinary file is at Log[0], runs ProcessReport. Returns once a
// stop has been requested, never in the middle of a cycle.
void RunPollingLoop(RunState& state, Platform& platform);

}  // namespace keldrun
