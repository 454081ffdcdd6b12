// Growth and shrinking of a plain array buffer on the C heap, for records
// that keep a count, a capacity and a malloc'ed block of elements.
#pragma once

#include <cstddef>
#include <cstdint>

// Resizes an array of capacity elements of elementSize bytes to hold count
// + added elements: grows to needed x (100 + growthPercent) / 100 elements
// (at least needed + minSlack) when the capacity is below needed, and
// shrinks to that when it falls below both capacity - minSlack and capacity
// x 100 / (100 + growthPercent); otherwise keeps the buffer. The first
// min(count, needed, capacity) elements are copied. needed <= 0 frees the
// buffer (capacity 0, result null). When memory runs out (or the size
// overflows) the result is null and the old buffer and capacity are left
// untouched for the caller. Buffers come from malloc.
void* ResizeArrayBuffer(void* data, int32_t count, int32_t added, int32_t* capacity,
                        size_t elementSize, int32_t minSlack, int32_t growthPercent);
