#include "engine/board/encoding.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/board/features.h"
#include "engine/board/shots.h"
#include "engine/board/side_view.h"

namespace tavrin {

namespace {

// Inputs of one point for 0..15 checkers of one side; more than 15 take the
// last row.
alignas(16) constexpr float POINT_ROWS[16][4] = {
    {0, 0, 0, 0},    {1, 0, 0, 0},    {1, 1, 0, 0},    {1, 1, 1, 0},
    {1, 1, 1, 0.5f}, {1, 1, 1, 1.0f}, {1, 1, 1, 1.5f}, {1, 1, 1, 2.0f},
    {1, 1, 1, 2.5f}, {1, 1, 1, 3.0f}, {1, 1, 1, 3.5f}, {1, 1, 1, 4.0f},
    {1, 1, 1, 4.5f}, {1, 1, 1, 5.0f}, {1, 1, 1, 5.5f}, {1, 1, 1, 6.0f},
};

// The single-precision value nearest 1/15.
constexpr float K15 = std::bit_cast<float>(0x3D888889u);
static_assert(K15 == 1.0f / 15.0f);

constexpr float C36 = 1.0f / 36.0f;

int player_row(int32_t v) { return v >= 15 ? 15 : (v > 0 ? v : 0); }
int opponent_row(int32_t v) { return v <= -15 ? 15 : (v < 0 ? -v : 0); }

// Point inputs of both sides; the opponent's block starts at `opponent`.
void encode_points(const Board& b, float* out, int opponent) {
  for (int p = 1; p <= 24; ++p) {
    std::memcpy(out + 4 * (p - 1), POINT_ROWS[player_row(b[p])], sizeof(POINT_ROWS[0]));
    std::memcpy(out + opponent + 4 * (p - 1), POINT_ROWS[opponent_row(b[p])], sizeof(POINT_ROWS[0]));
  }
}

float times(int v, float k) { return static_cast<float>(v) * k; }

// The 26 side inputs of the player of `b`.
void extended_side_features(const Board& b, float* out) {
  const detail::SideView v(b);
  const int off = player_borne_off(b);
  out[EXT_BAR] = times(b[25], 0.5f);
  out[EXT_OFF_0_TO_5] = off < 5 ? times(off, 0.2f) : 1.0f;
  out[EXT_OFF_5_TO_10] = off <= 5 ? 0.0f : (off <= 9 ? times(off - 5, 0.2f) : 1.0f);
  out[EXT_OFF_10_TO_15] = off >= 11 ? times(off - 10, 0.2f) : 0.0f;
  out[EXT_NO_ENTER] = prob_no_enter_from_bar(b).first;
  const int anchor = forward_anchor_points(b).first;
  out[EXT_FORWARD_ANCHOR] = anchor == 0 ? 2.0f : times(anchor, 1.0f / 6.0f);
  out[EXT_HITTING_SHOTS] = times(hitting_shots(b), C36);
  out[EXT_DOUBLE_HITTING_SHOTS] = times(double_hitting_shots(b), C36);
  out[EXT_BACK_ESCAPES] = times(back_escapes(b), C36);
  out[EXT_MAX_POINT] = times(max_point(b), 1.0f / 24.0f);
  out[EXT_MAX_ANCHOR_POINT] = times(max_anchor_point(b), 1.0f / 24.0f);
  out[EXT_BREAK_CONTACT] = times(detail::break_contact(v), 1.0f / 167.0f);
  out[EXT_FREE_PIP] = times(detail::free_pip(v), 1.0f / 100.0f);
  out[EXT_PIPLOSS] = times(detail::compute_piploss(v), 1.0f / 432.0f);
  const float acont = detail::acontainment(v);
  out[EXT_ACONTAINMENT] = acont;
  out[EXT_ACONTAINMENT_SQUARED] = acont * acont;
  const float cont = containment(b);
  out[EXT_CONTAINMENT] = cont;
  out[EXT_CONTAINMENT_SQUARED] = cont * cont;
  out[EXT_MOBILITY] = times(detail::mobility(v), 1.0f / 3600.0f);
  out[EXT_MOMENT2] = times(moment2(b), 1.0f / 400.0f);
  out[EXT_ENTER_LOSS] = times(enter_loss(b), 1.0f / 294.0f);
  out[EXT_TIMING] = times(detail::timing(v), 1.0f / 100.0f);
  out[EXT_BACKBONE] = backbone(b);
  out[EXT_BACKG] = backg(b);
  out[EXT_BACKG1] = backg1(b);
  out[EXT_BACK_RESCUE_ESCAPES] = times(detail::back_rescue_escapes(v), C36);
}

}  // namespace

void compute_tesauro_inputs(const Board& b, float* out) {
  encode_points(b, out, TESAURO_OPPONENT_POINTS);
  out[TESAURO_PLAYER_BAR] = times(b[25], 0.5f);
  out[TESAURO_PLAYER_OFF] = times(player_borne_off(b), K15);
  out[TESAURO_OPPONENT_BAR] = times(b[0], 0.5f);
  out[TESAURO_OPPONENT_OFF] = times(opponent_borne_off(b), K15);
}

std::array<float, TESAURO_INPUTS> compute_tesauro_inputs(const Board& b) {
  std::array<float, TESAURO_INPUTS> out;
  compute_tesauro_inputs(b, out.data());
  return out;
}

void compute_extended_contact_inputs(const Board& b, float* out) {
  encode_points(b, out, EXTENDED_OPPONENT_POINTS);
  extended_side_features(b, out + EXTENDED_PLAYER_SIDE);
  extended_side_features(flip(b), out + EXTENDED_OPPONENT_SIDE);
}

std::array<float, EXTENDED_INPUTS> compute_extended_contact_inputs(const Board& b) {
  std::array<float, EXTENDED_INPUTS> out;
  compute_extended_contact_inputs(b, out.data());
  return out;
}

}  // namespace tavrin
