/*
 * Builds two 4096-entry tables of escaping rolls once, on first use, and answers lookups by
 * turning a checker's distance and the blocking side's counts into their twelve-bit index.
 */
#include "engine/board/escapes.h"

#include <algorithm>
#include <bit>

namespace tavrin {

namespace {

bool bit(int mask, int distance) { return (mask >> (distance - 1)) & 1; }

EscapeTables build_escape_tables() {
  EscapeTables t{};
  for (int m = 0; m < 4096; ++m) {
    // The distance of the closest blocked point: mask 0b100 gives 3.
    const int nearest = m == 0 ? 0 : std::countr_zero(static_cast<unsigned>(m)) + 1;
    int all = 0;
    int past = 0;
    for (int d0 = 1; d0 <= 6; ++d0) {
      for (int d1 = 1; d1 <= d0; ++d1) {
        // A non-double is two of the 36 rolls and a double one, so an empty mask gives 15 x 2 + 6
        // = 36.
        const int weight = d0 == d1 ? 1 : 2;
        const bool lands = !bit(m, d0 + d1);
        const bool passes = d0 == d1 ? !bit(m, d0) : !(bit(m, d0) && bit(m, d1));
        if (!lands || !passes) continue;
        all += weight;
        if (m != 0 && d0 + d1 > nearest) past += weight;
      }
    }
    t.escape[m] = all;
    t.escape1[m] = past;
  }
  return t;
}

int mask_in_front(const int* points, int n) {
  int mask = 0;
  // The window stops at n, so a checker 3 pips from home reads only distances 1..3.
  const int span = std::min(n, 12);
  for (int i = 0; i < span; ++i) {
    const int j = 24 + i - n;
    if (j >= 0 && j <= 24 && points[j] >= 2) mask |= 1 << i;
  }
  return mask;
}

}  // namespace

const EscapeTables& escape_tables() {
  static const EscapeTables tables = build_escape_tables();
  return tables;
}

void init_escape_tables() { (void)escape_tables(); }

int escapes(const int* points, int n) {
  const EscapeTables& t = escape_tables();
  return n < 1 ? t.escape[0] : t.escape[mask_in_front(points, n)];
}

int escapes1(const int* points, int n) {
  const EscapeTables& t = escape_tables();
  return n < 1 ? t.escape1[0] : t.escape1[mask_in_front(points, n)];
}

}  // namespace tavrin
