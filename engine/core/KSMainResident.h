// The two rules of the resident engine's loop that do not need the loop: the idle test and one request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "KSException.h"
#include "KSResident.h"

// Timer 1: more than the idle limit since the last request, the difference taken absolutely (a clock set
// back counts as well) and compared in whole milliseconds. A time that is no number counts as expired.
bool ResidentIdleExpired(double Now, double LastRequest, uint32_t IdleMinutes) noexcept;

// One request: -1 while anyone holds the request lock MutexName (the count and time unchanged); otherwise
// Check's answer for Payload, or for the block's command line when Payload is null, then the count and
// time of the block are updated.
int32_t HandleResidentRequest(TResidentBlock& Block, const std::string& MutexName, const std::string* Payload,
                              const std::function<int32_t(const std::string&)>& Check);
