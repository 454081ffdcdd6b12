// The performance counter of "kernel32.dll": CLOCK_MONOTONIC counted in
// microseconds, so it ticks at 1 MHz (the tracer's clock). A window of
// 1,000 ticks lasts 1 ms on every machine.
#pragma once

#include <cstdint>

// Stores the counter; returns 1 (0 for a null out).
int QueryPerformanceCounter(int64_t* count);
// Stores 1,000,000; returns 1 (0 for a null out).
int QueryPerformanceFrequency(int64_t* frequency);
