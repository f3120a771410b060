// Network input encodings of a Board: the 196-input Tesauro encoding and the
// 244-input extended contact encoding. Both write into a caller's buffer
// without allocating; the array-returning forms are conveniences.
#pragma once

#include <array>

#include "engine/board/board.h"
#include "engine/isa/copies.h"

namespace tavrin {

// Layout of the 196 inputs. Point p (1..24) of the player occupies inputs
// 4(p - 1) .. 4(p - 1) + 3; the opponent's block starts at 98 in the same
// Board point order (not mirrored).
inline constexpr int TESAURO_INPUTS = 196;
inline constexpr int TESAURO_PLAYER_POINTS = 0;
inline constexpr int TESAURO_PLAYER_BAR = 96;
inline constexpr int TESAURO_PLAYER_OFF = 97;
inline constexpr int TESAURO_OPPONENT_POINTS = 98;
inline constexpr int TESAURO_OPPONENT_BAR = 194;
inline constexpr int TESAURO_OPPONENT_OFF = 195;

// Layout of the 244 inputs: two halves of 122, the player's first. Each half
// is 96 point inputs (same scheme and Board point order as above) followed by
// a side block of 26 inputs; the opponent's side block is computed on the
// flipped Board.
inline constexpr int EXTENDED_INPUTS = 244;
inline constexpr int EXTENDED_HALF = 122;
inline constexpr int EXTENDED_PLAYER_POINTS = 0;
inline constexpr int EXTENDED_PLAYER_SIDE = 96;
inline constexpr int EXTENDED_OPPONENT_POINTS = 122;
inline constexpr int EXTENDED_OPPONENT_SIDE = 218;
inline constexpr int EXTENDED_SIDE_INPUTS = 26;

// Offsets within a side block.
enum ExtendedSideInput : int {
  EXT_BAR = 0,                // own checkers on the bar x 0.5
  EXT_OFF_0_TO_5 = 1,         // borne-off count n in three ramps
  EXT_OFF_5_TO_10 = 2,
  EXT_OFF_10_TO_15 = 3,
  EXT_NO_ENTER = 4,           // prob_no_enter_from_bar, own checker
  EXT_FORWARD_ANCHOR = 5,     // forward_anchor_points / 6, 2.0 for none
  EXT_HITTING_SHOTS = 6,      // / 36
  EXT_DOUBLE_HITTING_SHOTS = 7,  // / 36
  EXT_BACK_ESCAPES = 8,       // / 36
  EXT_MAX_POINT = 9,          // / 24
  EXT_MAX_ANCHOR_POINT = 10,  // / 24
  EXT_BREAK_CONTACT = 11,     // / 167
  EXT_FREE_PIP = 12,          // / 100
  EXT_PIPLOSS = 13,           // / 432
  EXT_ACONTAINMENT = 14,
  EXT_ACONTAINMENT_SQUARED = 15,
  EXT_CONTAINMENT = 16,
  EXT_CONTAINMENT_SQUARED = 17,
  EXT_MOBILITY = 18,          // / 3600
  EXT_MOMENT2 = 19,           // / 400
  EXT_ENTER_LOSS = 20,        // / 294
  EXT_TIMING = 21,            // / 100
  EXT_BACKBONE = 22,
  EXT_BACKG = 23,
  EXT_BACKG1 = 24,
  EXT_BACK_RESCUE_ESCAPES = 25,  // / 36
};

TAVRIN_ISA_BEGIN

// Writes TESAURO_INPUTS floats to out.
void compute_tesauro_inputs(const Board& b, float* out);
std::array<float, TESAURO_INPUTS> compute_tesauro_inputs(const Board& b);

// Writes EXTENDED_INPUTS floats to out. Builds the escape tables on first use.
void compute_extended_contact_inputs(const Board& b, float* out);
std::array<float, EXTENDED_INPUTS> compute_extended_contact_inputs(const Board& b);

TAVRIN_ISA_END
}  // namespace tavrin
