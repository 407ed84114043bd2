// What the table layout counts and lets a test switch, so tests can show how often cell
// content is laid out and compare the reused sizes with layouts done afresh.
#pragma once

#include <cstdint>

namespace htmlview {
// Formatter runs over a cell's content since the program started.
uint64_t CellContentLayouts();
// Whether sizes of measuring layouts are reused within one measuring (on unless a test turns
// it off to lay out every cell afresh).
void SetReuseMeasuringLayouts(bool on);
}  // namespace htmlview
