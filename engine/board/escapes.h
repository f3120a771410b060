// Escape tables: for every pattern of blocked points in the twelve points in
// front of a checker, how many of the 36 rolls carry it past them.
#pragma once

#include <array>
#include <cstdint>

namespace tavrin {

// Bit k of a blocking mask is set when the point at distance k + 1 in front of
// the moving checker holds two or more checkers of the other side.
struct EscapeTables {
  // Rolls that land on an open point without both dice blocked.
  std::array<int32_t, 4096> escape;
  // The same rolls, counted only when they carry the checker past the nearest
  // blocked point (0 for an empty mask).
  std::array<int32_t, 4096> escape1;
};

// The process-wide tables, built once on first use (thread-safe). One object
// for every code path: it lives outside the per-path copies.
const EscapeTables& escape_tables();

// Builds the tables unless that has happened already.
void init_escape_tables();

// Lookups for a checker n pips from home (its point in its own numbering minus
// one, 24 on the bar). `points` holds 25 counts of the blocking side in that
// side's own order (index 24 its bar); the point at distance i + 1 in front of
// the checker is points[24 + i - n]. n < 1 gives the tables' entry 0.
int escapes(const int* points, int n);
int escapes1(const int* points, int n);

}  // namespace tavrin
