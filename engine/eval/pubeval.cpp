/*
 * Scores a post-move board linearly with one of two 122-weight vectors, contact or race, chosen
 * per call. The constructor copies one built-in pair, and the LISTNET pair is built at compile
 * time from the TESAURO pair by `listnet`. `compute_inputs` writes the input vector out
 * explicitly. `evaluate` forms the same dot product inline without storing the inputs, and in the
 * same pass counts both sides' checkers to catch a finished game.
 */
#include "engine/eval/pubeval.h"

#include <cstdint>

namespace tavrin {

namespace {

using Weights = std::array<double, PubEval::N_INPUTS>;

// Tesauro's published pubeval weights.
constexpr Weights kTesauroContact = {
    0.25696, -0.66937, -1.66135, -2.02487, -2.53398, -0.16092, -1.11725, -1.06654,
    -0.92830, -1.99558, -1.10388, -0.80802, 0.09856, -0.62086, -1.27999, -0.59220,
    -0.73667, 0.89032, -0.38933, -1.59847, -1.50197, -0.60966, 1.56166, -0.47389,
    -1.80390, -0.83425, -0.97741, -1.41371, 0.24500, 0.10970, -1.36476, -1.05572,
    1.15420, 0.11069, -0.38319, -0.74816, -0.59244, 0.81116, -0.39511, 0.11424,
    -0.73169, -0.56074, 1.09792, 0.15977, 0.13786, -1.18435, -0.43363, 1.06169,
    -0.21329, 0.04798, -0.94373, -0.22982, 1.22737, -0.13099, -0.06295, -0.75882,
    -0.13658, 1.78389, 0.30416, 0.36797, -0.69851, 0.13003, 1.23070, 0.40868,
    -0.21081, -0.64073, 0.31061, 1.59554, 0.65718, 0.25429, -0.80789, 0.08240,
    1.78964, 0.54304, 0.41174, -1.06161, 0.07851, 2.01451, 0.49786, 0.91936,
    -0.90750, 0.05941, 1.83120, 0.58722, 1.28777, -0.83711, -0.33248, 2.64983,
    0.52698, 0.82132, -0.58897, -1.18223, 3.35809, 0.62017, 0.57353, -0.07276,
    -0.36214, 4.37655, 0.45481, 0.21746, 0.10504, -0.61977, 3.54001, 0.04612,
    -0.18108, 0.63211, -0.87046, 2.47673, -0.48016, -1.27157, 0.86505, -1.11342,
    1.24612, -0.82385, -2.77082, 1.23606, -1.59529, 0.10438, -1.30206, -4.11520,
    5.62596, -2.75800,
};

constexpr Weights kTesauroRace = {
    0.00000, -0.17160, 0.27010, 0.29906, -0.08471, 0.00000, -1.40375, -1.05121,
    0.07217, -0.01351, 0.00000, -1.29506, -2.16183, 0.13246, -1.03508, 0.00000,
    -2.29847, -2.34631, 0.17253, 0.08302, 0.00000, -1.27266, -2.87401, -0.07456,
    -0.34240, 0.00000, -1.34640, -2.46556, -0.13022, -0.01591, 0.00000, 0.27448,
    0.60015, 0.48302, 0.25236, 0.00000, 0.39521, 0.68178, 0.05281, 0.09266,
    0.00000, 0.24855, -0.06844, -0.37646, 0.05685, 0.00000, 0.17405, 0.00430,
    0.74427, 0.00576, 0.00000, 0.12392, 0.31202, -0.91035, -0.16270, 0.00000,
    0.01418, -0.10839, -0.02781, -0.88035, 0.00000, 1.07274, 2.00366, 1.16242,
    0.22520, 0.00000, 0.85631, 1.06349, 1.49549, 0.18966, 0.00000, 0.37183,
    -0.50352, -0.14818, 0.12039, 0.00000, 0.13681, 0.13978, 1.11245, -0.12707,
    0.00000, -0.22082, 0.20178, -0.06285, -0.52728, 0.00000, -0.13597, -0.19412,
    -0.09308, -1.26062, 0.00000, 3.05454, 5.16874, 1.50680, 5.35000, 0.00000,
    2.19605, 3.85390, 0.88296, 2.30052, 0.00000, 0.92321, 1.08744, -0.11696,
    -0.78560, 0.00000, -0.09795, -0.83050, -1.09167, -4.94251, 0.00000, -1.00316,
    -3.66465, -2.56906, -9.67677, 0.00000, -2.77982, -7.26713, -3.40177, -12.32252,
    0.00000, 3.42040,
};

// LISTNET: a trained set of the same shape. Only entries 0-4 and 120-121 of
// each vector are its own values so far; every other entry holds the TESAURO
// value at the same position until the trained set is produced and filled in.
constexpr Weights listnet(Weights w, const std::array<double, 5>& head, const std::array<double, 2>& tail) {
  // Entries 0-4 are the five inputs of point 24 (block 5·(24−24) = 0), and 120-121 are the bar and
  // borne-off inputs.
  for (int k = 0; k < 5; ++k) w[k] = head[k];
  w[120] = tail[0];
  w[121] = tail[1];
  return w;
}

constexpr Weights kListnetContact =
    listnet(kTesauroContact, {0.012447, -0.151818, -0.29747, -0.186109, -0.73623}, {0.3855, -0.742681});
constexpr Weights kListnetRace = listnet(kTesauroRace, {-0.06, 0.06, 0.094, -0.037, 0.039}, {0.05, 0.683018});

// Scales the borne-off count so that all 15 checkers off gives an input of 1.0.
constexpr double kBorneOffScale = 0.06666666666666667;  // 1/15

}  // namespace

PubEval::PubEval(WeightSource source)
    : contact_(source == TESAURO ? kTesauroContact : kListnetContact),
      race_(source == TESAURO ? kTesauroRace : kListnetRace) {}

void PubEval::compute_inputs(const Board& board, double* out) const {
  // Cleared first because the loop writes only the units that are set.
  for (int k = 0; k < N_INPUTS; ++k) out[k] = 0.0;
  for (int p = 24; p >= 1; --p) {
    // Point p uses block 5·(24−p): point 24 gives 0 and point 1 gives 115, so points fill inputs
    // 0-119.
    double* in = out + 5 * (24 - p);
    const int n = board[p];
    // Negative counts are opponent checkers, and only a lone one (−1) sets an input. For the
    // mover, n = 3 sets units 2 and 3, and n = 5 sets unit 2 and unit 4 = (5−3)·0.5 = 1.0.
    if (n == -1) {
      in[0] = 1.0;
    } else if (n == 1) {
      in[1] = 1.0;
    } else if (n >= 2) {
      in[2] = 1.0;
      if (n == 3) in[3] = 1.0;
      if (n > 3) in[4] = (n - 3) * 0.5;
    }
  }
  out[120] = board[kOppBar] * 0.5;
  out[121] = player_borne_off(board) * kBorneOffScale;
}

double PubEval::evaluate(const Board& post, bool race) const {
  // One pass gives the dot product in input order and both sides' checker
  // counts; the product is dropped when the game is over. Inputs that are
  // zero add nothing and are skipped; inputs of 1 add their weight exactly.
  const double* w = race ? race_.data() : contact_.data();
  double sum = 0.0;
  // Both counts start from the bar. The loop adds checkers on the points, so 15 minus each total
  // is that side's borne-off count.
  int64_t mover = post[kPlayerBar], opponent = post[kOppBar];  // wide: counts are not range-checked
  for (int p = 24; p >= 1; --p, w += 5) {
    const int n = post[p];
    if (n < 0) {
      // n is negative here, so subtracting adds the opponent's |n| checkers.
      opponent -= n;
      if (n == -1) sum += w[0];
    } else if (n == 1) {
      mover += 1;
      sum += w[1];
    } else if (n >= 2) {
      mover += n;
      sum += w[2];
      if (n == 3) sum += w[3];
      // Matches `compute_inputs`' (n−3)·0.5, computed in double.
      if (n > 3) sum += ((static_cast<double>(n) - 3.0) * 0.5) * w[4];
    }
  }
  // a and b are the checkers borne off by the mover and by the opponent.
  const int64_t a = 15 - mover;
  const int64_t b = 15 - opponent;
  if (a == 15) return b == 0 ? 2.0 : 1.0;
  if (b == 15) return a == 0 ? -2.0 : -1.0;
  // After 24 points the pointer has moved 5·24 = 120 entries, so w[0] and w[1] here are weights
  // 120 and 121. These two terms are added only when the game is not over.
  sum += (post[kOppBar] * 0.5) * w[0];
  sum += (static_cast<double>(a) * kBorneOffScale) * w[1];
  return sum;
}

}  // namespace tavrin
