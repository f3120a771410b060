// Inner loops of the network passes (network_passes.cpp; NeuralNetwork lays
// out its input-major copy by row_stride).
//
// Every kernel gives the same result bit for bit on every code path
// (AVX-512, AVX2 or scalar). accumulate_rows gives every hidden unit its
// listed rows in list order. dot_rows keeps sixteen lanes of partial sums,
// as one AVX-512 register does: lane q takes the terms j = q mod 16, the last
// partial block adds 0 x 0 in the lanes past the end, and the lanes are
// folded to eight (q plus q + 8) and added pairwise. The AVX2 form holds the
// sixteen lanes in two registers, the scalar form in an array.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#endif

#include "engine/eval/sigmoid.h"
#include "engine/eval/sigmoid_lanes.h"
#include "engine/isa/copies.h"

// Whether sigmoid_dot_rows is available: the builds whose sigmoid and
// dot_rows use the same register widths as it does.
#if (defined(__AVX512F__) && defined(__AVX512VL__)) || (defined(__AVX2__) && defined(__FMA__) && !defined(__AVX512F__))
#define TAVRIN_FUSED_OUTPUT_LAYER 1
#else
#define TAVRIN_FUSED_OUTPUT_LAYER 0
#endif

namespace tavrin {
TAVRIN_ISA_BEGIN
namespace nn_kernels {

// Row stride of the input-major weights: a whole number of 64-byte lines, so
// that the wide loads of a row never straddle two cache lines, and an odd
// number of them, so that the same part of many rows spreads over every set
// of the first-level cache instead of a few.
constexpr int row_stride(int n_hidden) { return ((n_hidden + 15) / 16 | 1) * 16; }

// hidden[h] = start[h] + val[c] * wt[idx[c] * stride + h] for h < nh and
// every listed row c in order: one fused multiply-add each when Fused,
// otherwise a rounded product and then a sum. start may be hidden itself.
// wt must be 64-byte aligned and stride a multiple of 16 (row_stride).
template <bool Fused>
void accumulate_rows(float* hidden, const float* start, const float* wt, int nh, int stride, const int* idx,
                     const float* val, int count);

// n lists at once, each as accumulate_rows<true> from the same start: list b
// (idx + b * list_stride, val + b * list_stride, count[b] entries) into
// hidden + b * hidden_stride. The hidden units go in passes that take every
// list in turn, so that the parts of the rows a pass reads are still near at
// hand for the next list, and the AVX-512 form takes the lists two at a time,
// reading a row that both list once for both. The same operations in the
// same order per unit, so the same sums.
void accumulate_rows_many(float* hidden, int hidden_stride, const float* start, const float* wt, int nh, int stride,
                          const int* idx, const float* val, int list_stride, const int* count, int n);

// out[k] = sum of w[k * stride + j] * a[j] over j < n, for k < Rows, with
// fused multiply-adds in a fixed order.
template <int Rows>
void dot_rows(const float* w, int stride, const float* a, int n, float* out);

#if TAVRIN_FUSED_OUTPUT_LAYER
// The output layer on nh hidden pre-activations: out[k] is dot_rows<Rows>'s
// sum of row k of w with the activations (blocks of eight units through the
// vector sigmoid, the last nh % 8 through table_sigmoid). Each activation
// goes into the sums as it is formed instead of through memory, so the
// sigmoids overlap the sums; the result is bit for bit that of
// vector_sigmoid_blocks, table_sigmoid and dot_rows<Rows> in turn.
template <int Rows>
void sigmoid_dot_rows(const float* hidden, int nh, const float* w, int stride, float* out);
#endif

// The non-zero entries of x[0..n) as (index, value) pairs in index order;
// idx and val must hold n entries. Returns their number.
int list_nonzero(const float* x, int n, int* idx, float* val);
// The same for the differences x[i] - base[i].
int list_changes(const float* x, const float* base, int n, int* idx, float* val);

// ---------------------------------------------------------------------------

namespace detail {

// Calls f(std::integral_constant<int, k>) for the runtime value k in 0..Max.
template <int Max, class F>
void with_constant(int k, F&& f) {
  if constexpr (Max == 0) {
    f(std::integral_constant<int, 0>{});
  } else if (k == Max) {
    f(std::integral_constant<int, Max>{});
  } else {
    with_constant<Max - 1>(k, std::forward<F>(f));
  }
}

template <bool Fused>
inline float step(float v, float w, float acc) {
  return Fused ? std::fma(v, w, acc) : acc + v * w;
}

template <bool Fused>
void accumulate_scalar(float* hidden, const float* start, const float* wt, int from, int nh, int stride,
                       const int* idx, const float* val, int count) {
  for (int h = from; h < nh; ++h) {
    float acc = start[h];
    for (int c = 0; c < count; ++c) acc = step<Fused>(val[c], wt[static_cast<std::size_t>(idx[c]) * stride + h], acc);
    hidden[h] = acc;
  }
}

#if defined(__AVX512F__)

// F registers of sixteen hidden units, plus one register for the units in
// tail_mask when Tail, held over the whole list.
template <int F, bool Tail, bool Fused>
void accumulate_blocks16(float* hidden, const float* start, const float* wt, int stride, const int* idx,
                         const float* val, int count, __mmask16 tail_mask) {
  __m512 acc[F > 0 ? F : 1];
  __m512 tail = _mm512_setzero_ps();
#pragma GCC unroll 8
  for (int r = 0; r < F; ++r) acc[r] = _mm512_loadu_ps(start + 16 * r);
  if constexpr (Tail) tail = _mm512_maskz_loadu_ps(tail_mask, start + 16 * F);
  for (int c = 0; c < count; ++c) {
    const float* row = wt + static_cast<std::size_t>(idx[c]) * stride;
    const __m512 v = _mm512_set1_ps(val[c]);
#pragma GCC unroll 8
    for (int r = 0; r < F; ++r) {
      const __m512 w = _mm512_load_ps(row + 16 * r);
      acc[r] = Fused ? _mm512_fmadd_ps(v, w, acc[r]) : _mm512_add_ps(acc[r], _mm512_mul_ps(v, w));
    }
    if constexpr (Tail) {
      const __m512 w = _mm512_load_ps(row + 16 * F);
      tail = Fused ? _mm512_fmadd_ps(v, w, tail) : _mm512_add_ps(tail, _mm512_mul_ps(v, w));
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < F; ++r) _mm512_storeu_ps(hidden + 16 * r, acc[r]);
  if constexpr (Tail) _mm512_mask_storeu_ps(hidden + 16 * F, tail_mask, tail);
}

// Calls f(h, full, tail) for the passes over the hidden units: up to 128
// units from unit h, in full (a compile-time count) registers of sixteen
// and, when tail is not 0, the units of that mask in one more.
template <class F>
void for_each_pass(int nh, F&& f) {
  for (int h = 0; h < nh; h += 128) {
    const int left = nh - h < 128 ? nh - h : 128;
    const __mmask16 tail = static_cast<__mmask16>((1u << (left % 16)) - 1);
    with_constant<8>(left / 16, [&](auto full) { f(h, full, tail); });
  }
}

// The pair form of accumulate_blocks16: F registers (plus a masked tail) per
// list, the two lists walked together in index order.
template <int F, bool Tail>
void accumulate_pair_blocks16(float* ha, float* hb, const float* start, const float* wt, int stride, const int* ia,
                              const float* va, int na, const int* ib, const float* vb, int nb, __mmask16 tail_mask) {
  constexpr int R = Tail ? F + 1 : F;
  __m512 a[R > 0 ? R : 1];
  __m512 b[R > 0 ? R : 1];
#pragma GCC unroll 9
  for (int r = 0; r < F; ++r) a[r] = b[r] = _mm512_loadu_ps(start + 16 * r);
  if constexpr (Tail) a[F] = b[F] = _mm512_maskz_loadu_ps(tail_mask, start + 16 * F);
  auto row_of = [&](int index) { return wt + static_cast<std::size_t>(index) * stride; };
  auto one = [&](__m512* acc, const float* row, float v) {
    const __m512 x = _mm512_set1_ps(v);
#pragma GCC unroll 9
    for (int r = 0; r < R; ++r) acc[r] = _mm512_fmadd_ps(x, _mm512_load_ps(row + 16 * r), acc[r]);
  };
  int i = 0, j = 0;
  while (i < na && j < nb) {
    if (ia[i] == ib[j]) {
      const float* row = row_of(ia[i]);
      const __m512 x = _mm512_set1_ps(va[i]);
      const __m512 y = _mm512_set1_ps(vb[j]);
#pragma GCC unroll 9
      for (int r = 0; r < R; ++r) {
        const __m512 w = _mm512_load_ps(row + 16 * r);
        a[r] = _mm512_fmadd_ps(x, w, a[r]);
        b[r] = _mm512_fmadd_ps(y, w, b[r]);
      }
      ++i;
      ++j;
    } else if (ia[i] < ib[j]) {
      one(a, row_of(ia[i]), va[i]);
      ++i;
    } else {
      one(b, row_of(ib[j]), vb[j]);
      ++j;
    }
  }
  for (; i < na; ++i) one(a, row_of(ia[i]), va[i]);
  for (; j < nb; ++j) one(b, row_of(ib[j]), vb[j]);
#pragma GCC unroll 9
  for (int r = 0; r < F; ++r) {
    _mm512_storeu_ps(ha + 16 * r, a[r]);
    _mm512_storeu_ps(hb + 16 * r, b[r]);
  }
  if constexpr (Tail) {
    _mm512_mask_storeu_ps(ha + 16 * F, tail_mask, a[F]);
    _mm512_mask_storeu_ps(hb + 16 * F, tail_mask, b[F]);
  }
}

#elif defined(__AVX2__) && defined(__FMA__)

// R registers of eight hidden units held over the whole list.
template <int R, bool Fused>
void accumulate_blocks8(float* hidden, const float* start, const float* wt, int stride, const int* idx,
                        const float* val, int count) {
  __m256 acc[R > 0 ? R : 1];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) acc[r] = _mm256_loadu_ps(start + 8 * r);
  for (int c = 0; c < count; ++c) {
    const float* row = wt + static_cast<std::size_t>(idx[c]) * stride;
    const __m256 v = _mm256_set1_ps(val[c]);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      const __m256 w = _mm256_load_ps(row + 8 * r);
      acc[r] = Fused ? _mm256_fmadd_ps(v, w, acc[r]) : _mm256_add_ps(acc[r], _mm256_mul_ps(v, w));
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) _mm256_storeu_ps(hidden + 8 * r, acc[r]);
}

#endif

#if defined(__AVX512F__)

// acc[k] += x times row k of w at j, in the lanes of m (the others add 0 x 0).
template <int Rows>
inline void add_masked_rows(__m512* acc, const float* w, int stride, int j, __m512 x, __mmask16 m) {
  for (int k = 0; k < Rows; ++k) {
    acc[k] = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, w + static_cast<std::size_t>(k) * stride + j), x, acc[k]);
  }
}

// Each register folded to eight lanes: lane q plus lane q + 8.
template <int Rows>
inline void fold_to_eight(const __m512* acc, float (*l)[8]) {
  for (int k = 0; k < Rows; ++k) {
    // The masked extracts avoid a false uninitialised-value warning of GCC 12.
    const __m512d v = _mm512_castps_pd(acc[k]);
    const __m256 lo = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xFF, v, 0));
    const __m256 hi = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xFF, v, 1));
    _mm256_storeu_ps(l[k], _mm256_add_ps(lo, hi));
  }
}

#elif defined(__AVX2__) && defined(__FMA__)

// Lanes 0..k-1 of eight set (k may be below 0 or above 8).
inline __m256i first_lanes(int k) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The sixteen lanes of row k in lo[k] (0..7) and hi[k] (8..15): add the
// terms of j .. j + 15 with x0 and x1.
template <int Rows>
inline void add_rows16(__m256* lo, __m256* hi, const float* w, int stride, int j, __m256 x0, __m256 x1) {
  for (int k = 0; k < Rows; ++k) {
    const float* row = w + static_cast<std::size_t>(k) * stride + j;
    lo[k] = _mm256_fmadd_ps(_mm256_loadu_ps(row), x0, lo[k]);
    hi[k] = _mm256_fmadd_ps(_mm256_loadu_ps(row + 8), x1, hi[k]);
  }
}

// The same in the lanes of m0 and m1 only; the others add 0 x 0 (x0 and x1
// must be 0 there).
template <int Rows>
inline void add_masked_rows16(__m256* lo, __m256* hi, const float* w, int stride, int j, __m256 x0, __m256 x1,
                              __m256i m0, __m256i m1) {
  for (int k = 0; k < Rows; ++k) {
    const float* row = w + static_cast<std::size_t>(k) * stride + j;
    lo[k] = _mm256_fmadd_ps(_mm256_maskload_ps(row, m0), x0, lo[k]);
    hi[k] = _mm256_fmadd_ps(_mm256_maskload_ps(row + 8, m1), x1, hi[k]);
  }
}

#endif

inline float sum_lanes(const float* l) { return ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7])); }

}  // namespace detail

template <bool Fused>
void accumulate_rows(float* hidden, const float* start, const float* wt, int nh, int stride, const int* idx,
                     const float* val, int count) {
#if defined(__AVX512F__)
  detail::for_each_pass(nh, [&](int h, auto full, __mmask16 tail) {
    if (tail != 0) {
      detail::accumulate_blocks16<full, true, Fused>(hidden + h, start + h, wt + h, stride, idx, val, count, tail);
    } else {
      detail::accumulate_blocks16<full, false, Fused>(hidden + h, start + h, wt + h, stride, idx, val, count, tail);
    }
  });
#elif defined(__AVX2__) && defined(__FMA__)
  int h = 0;
  for (; h + 8 <= nh; h += 64) {
    const int regs = (nh - h) / 8 < 8 ? (nh - h) / 8 : 8;
    detail::with_constant<8>(regs, [&](auto r) {
      detail::accumulate_blocks8<r, Fused>(hidden + h, start + h, wt + h, stride, idx, val, count);
    });
    if (regs < 8) {
      h += 8 * regs;
      break;
    }
  }
  detail::accumulate_scalar<Fused>(hidden, start, wt, h, nh, stride, idx, val, count);
#else
  detail::accumulate_scalar<Fused>(hidden, start, wt, 0, nh, stride, idx, val, count);
#endif
}

inline void accumulate_rows_many(float* hidden, int hidden_stride, const float* start, const float* wt, int nh,
                                 int stride, const int* idx, const float* val, int list_stride, const int* count,
                                 int n) {
  auto out = [&](int b) { return hidden + static_cast<std::size_t>(b) * hidden_stride; };
  auto ids = [&](int b) { return idx + static_cast<std::size_t>(b) * list_stride; };
  auto vals = [&](int b) { return val + static_cast<std::size_t>(b) * list_stride; };
#if defined(__AVX512F__)
  // Each pass over up to 128 units takes the lists two at a time and the
  // last one alone.
  detail::for_each_pass(nh, [&](int h, auto full, __mmask16 tail) {
    int b = 0;
    for (; b + 2 <= n; b += 2) {
      if (tail != 0) {
        detail::accumulate_pair_blocks16<full, true>(out(b) + h, out(b + 1) + h, start + h, wt + h, stride, ids(b),
                                                     vals(b), count[b], ids(b + 1), vals(b + 1), count[b + 1], tail);
      } else {
        detail::accumulate_pair_blocks16<full, false>(out(b) + h, out(b + 1) + h, start + h, wt + h, stride, ids(b),
                                                      vals(b), count[b], ids(b + 1), vals(b + 1), count[b + 1], tail);
      }
    }
    if (b < n) {
      if (tail != 0) {
        detail::accumulate_blocks16<full, true, true>(out(b) + h, start + h, wt + h, stride, ids(b), vals(b), count[b],
                                                      tail);
      } else {
        detail::accumulate_blocks16<full, false, true>(out(b) + h, start + h, wt + h, stride, ids(b), vals(b),
                                                       count[b], tail);
      }
    }
  });
#elif defined(__AVX2__) && defined(__FMA__)
  // Passes over up to 64 units, each list in turn; then the units past the
  // last whole register one by one.
  int h = 0;
  for (; h + 8 <= nh; h += 64) {
    const int regs = (nh - h) / 8 < 8 ? (nh - h) / 8 : 8;
    detail::with_constant<8>(regs, [&](auto r) {
      for (int b = 0; b < n; ++b) {
        detail::accumulate_blocks8<r, true>(out(b) + h, start + h, wt + h, stride, ids(b), vals(b), count[b]);
      }
    });
    if (regs < 8) {
      h += 8 * regs;
      break;
    }
  }
  for (int b = 0; b < n; ++b) {
    detail::accumulate_scalar<true>(out(b), start, wt, h, nh, stride, ids(b), vals(b), count[b]);
  }
#else
  for (int h = 0; h < nh; h += 64) {
    const int end = nh - h < 64 ? nh : h + 64;
    for (int b = 0; b < n; ++b) {
      detail::accumulate_scalar<true>(out(b), start, wt, h, end, stride, ids(b), vals(b), count[b]);
    }
  }
#endif
}

template <int Rows>
void dot_rows(const float* w, int stride, const float* a, int n, float* out) {
  // Sixteen lanes of partial sums, folded to eight.
  float l[Rows][8];
#if defined(__AVX512F__)
  __m512 acc[Rows];
  for (int k = 0; k < Rows; ++k) acc[k] = _mm512_setzero_ps();
  int j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m512 x = _mm512_loadu_ps(a + j);
    for (int k = 0; k < Rows; ++k) {
      acc[k] = _mm512_fmadd_ps(_mm512_loadu_ps(w + static_cast<std::size_t>(k) * stride + j), x, acc[k]);
    }
  }
  if (j < n) {
    const __mmask16 m = static_cast<__mmask16>((1u << (n - j)) - 1);
    detail::add_masked_rows<Rows>(acc, w, stride, j, _mm512_maskz_loadu_ps(m, a + j), m);
  }
  detail::fold_to_eight<Rows>(acc, l);
#elif defined(__AVX2__) && defined(__FMA__)
  __m256 lo[Rows], hi[Rows];
  for (int k = 0; k < Rows; ++k) lo[k] = hi[k] = _mm256_setzero_ps();
  int j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m256 x0 = _mm256_loadu_ps(a + j);
    const __m256 x1 = _mm256_loadu_ps(a + j + 8);
    detail::add_rows16<Rows>(lo, hi, w, stride, j, x0, x1);
  }
  if (j < n) {
    const __m256i m0 = detail::first_lanes(n - j);
    const __m256i m1 = detail::first_lanes(n - j - 8);
    detail::add_masked_rows16<Rows>(lo, hi, w, stride, j, _mm256_maskload_ps(a + j, m0),
                                    _mm256_maskload_ps(a + j + 8, m1), m0, m1);
  }
  for (int k = 0; k < Rows; ++k) _mm256_storeu_ps(l[k], _mm256_add_ps(lo[k], hi[k]));
#else
  for (int k = 0; k < Rows; ++k) {
    const float* row = w + static_cast<std::size_t>(k) * stride;
    float acc[16] = {};
    int j = 0;
    for (; j + 16 <= n; j += 16) {
      for (int q = 0; q < 16; ++q) acc[q] = std::fma(row[j + q], a[j + q], acc[q]);
    }
    if (j < n) {
      // fma(0, 0, acc), as the masked lanes of the vector forms.
      for (int q = 0; q < 16; ++q) acc[q] = j + q < n ? std::fma(row[j + q], a[j + q], acc[q]) : acc[q] + 0.0f;
    }
    for (int q = 0; q < 8; ++q) l[k][q] = acc[q] + acc[q + 8];
  }
#endif
  for (int k = 0; k < Rows; ++k) out[k] = detail::sum_lanes(l[k]);
}

#if TAVRIN_FUSED_OUTPUT_LAYER
template <int Rows>
void sigmoid_dot_rows(const float* hidden, int nh, const float* w, int stride, float* out) {
  using sigmoid_detail::Lanes8;
  using sigmoid_detail::sigmoid_lanes;
  // Units below full8 go through the vector sigmoid, the rest by table.
  const int full8 = nh / 8 * 8;
  float l[Rows][8];
#if defined(__AVX512F__)
  // As vector_sigmoid_blocks: sixteen units at a time while sixteen are left
  // in whole blocks of eight, then one block of eight; as dot_rows: the last
  // partial block of sixteen through a mask.
  using sigmoid_detail::Lanes16;
  __m512 acc[Rows];
  for (int k = 0; k < Rows; ++k) acc[k] = _mm512_setzero_ps();
  int j = 0;
  for (; j + 16 <= nh; j += 16) {
    const __m512 x = sigmoid_lanes<Lanes16>(_mm512_loadu_ps(hidden + j));
    for (int k = 0; k < Rows; ++k) {
      acc[k] = _mm512_fmadd_ps(_mm512_loadu_ps(w + static_cast<std::size_t>(k) * stride + j), x, acc[k]);
    }
  }
  if (j < nh) {
    alignas(64) float tail[16] = {};
    if (full8 > j) _mm256_store_ps(tail, sigmoid_lanes<Lanes8>(_mm256_loadu_ps(hidden + j)));
    for (int h = full8 > j ? full8 : j; h < nh; ++h) tail[h - j] = table_sigmoid(hidden[h]);
    const __mmask16 m = static_cast<__mmask16>((1u << (nh - j)) - 1);
    detail::add_masked_rows<Rows>(acc, w, stride, j, _mm512_maskz_loadu_ps(m, tail), m);
  }
  detail::fold_to_eight<Rows>(acc, l);
  for (int k = 0; k < Rows; ++k) out[k] = detail::sum_lanes(l[k]);
#else
  // The same sixteen lanes in two registers of eight.
  __m256 lo[Rows], hi[Rows];
  for (int k = 0; k < Rows; ++k) lo[k] = hi[k] = _mm256_setzero_ps();
  int j = 0;
  for (; j + 16 <= nh; j += 16) {
    const __m256 x0 = sigmoid_lanes<Lanes8>(_mm256_loadu_ps(hidden + j));
    const __m256 x1 = sigmoid_lanes<Lanes8>(_mm256_loadu_ps(hidden + j + 8));
    detail::add_rows16<Rows>(lo, hi, w, stride, j, x0, x1);
  }
  if (j < nh) {
    alignas(32) float tail[16] = {};
    if (full8 > j) _mm256_store_ps(tail, sigmoid_lanes<Lanes8>(_mm256_loadu_ps(hidden + j)));
    for (int h = full8 > j ? full8 : j; h < nh; ++h) tail[h - j] = table_sigmoid(hidden[h]);
    detail::add_masked_rows16<Rows>(lo, hi, w, stride, j, _mm256_load_ps(tail), _mm256_load_ps(tail + 8),
                                    detail::first_lanes(nh - j), detail::first_lanes(nh - j - 8));
  }
  for (int k = 0; k < Rows; ++k) _mm256_storeu_ps(l[k], _mm256_add_ps(lo[k], hi[k]));
  for (int k = 0; k < Rows; ++k) out[k] = detail::sum_lanes(l[k]);
#endif
}
#endif

#if defined(__AVX2__) && defined(__FMA__)
namespace detail {

// For each 8-bit mask, the positions of its set bits packed to the front,
// one byte each.
struct LeftPackTable {
  unsigned long long entry[256];
  constexpr LeftPackTable() : entry{} {
    for (int m = 0; m < 256; ++m) {
      unsigned long long e = 0;
      int k = 0;
      for (int b = 0; b < 8; ++b) {
        if (m & (1 << b)) e |= static_cast<unsigned long long>(b) << (8 * k++);
      }
      entry[m] = e;
    }
  }
};
inline constexpr LeftPackTable kLeftPack{};

}  // namespace detail
#endif

namespace detail {

template <bool Diff>
int list_entries(const float* x, const float* base, int n, int* idx, float* val) {
  int count = 0;
  int i = 0;
#if defined(__AVX512F__)
  // Sixteen inputs at a time, the non-zero lanes compressed to the front in
  // registers and all sixteen stored; only the first popcount(mask) of them
  // count, and count <= i keeps the stores inside n.
  const __m512i lanes16 = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  if constexpr (!Diff) {
    // Up to sixteen blocks at once: every block's mask and place in the list
    // first, so that no store waits for the count of the block before it.
    constexpr int kBlocks = 16;
    __mmask16 mask[kBlocks];
    int at[kBlocks + 1];
    while (i + 16 <= n) {
      const int blocks = (n - i) / 16 < kBlocks ? (n - i) / 16 : kBlocks;
      at[0] = count;
      for (int k = 0; k < blocks; ++k) {
        mask[k] = _mm512_cmp_ps_mask(_mm512_loadu_ps(x + i + 16 * k), _mm512_setzero_ps(), _CMP_NEQ_UQ);
        at[k + 1] = at[k] + __builtin_popcount(static_cast<unsigned>(mask[k]));
      }
      for (int k = 0; k < blocks; ++k) {
        const int first = i + 16 * k;
        _mm512_storeu_ps(val + at[k], _mm512_maskz_compress_ps(mask[k], _mm512_loadu_ps(x + first)));
        _mm512_storeu_si512(idx + at[k],
                            _mm512_maskz_compress_epi32(mask[k], _mm512_add_epi32(lanes16, _mm512_set1_epi32(first))));
      }
      count = at[blocks];
      i += 16 * blocks;
    }
  }
  for (; i + 16 <= n; i += 16) {
    __m512 v = _mm512_loadu_ps(x + i);
    if constexpr (Diff) v = _mm512_sub_ps(v, _mm512_loadu_ps(base + i));
    const __mmask16 mask = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_NEQ_UQ);
    // Most blocks of a play's inputs equal the base's (only the points it
    // moves on change): nothing to store.
    if (Diff && mask == 0) continue;
    _mm512_storeu_ps(val + count, _mm512_maskz_compress_ps(mask, v));
    _mm512_storeu_si512(idx + count, _mm512_maskz_compress_epi32(mask, _mm512_add_epi32(lanes16, _mm512_set1_epi32(i))));
    count += __builtin_popcount(static_cast<unsigned>(mask));
  }
#endif
#if defined(__AVX2__) && defined(__FMA__)
  // Eight inputs at a time, packed without branches: the non-zero lanes are
  // moved to the front and all eight stored at the end of the list; only the
  // first popcount(mask) of them count. count <= i keeps the stores inside n.
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (; i + 8 <= n; i += 8) {
    __m256 v = _mm256_loadu_ps(x + i);
    if constexpr (Diff) v = _mm256_sub_ps(v, _mm256_loadu_ps(base + i));
    const int mask = _mm256_movemask_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NEQ_UQ));
    const __m256i perm = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(kLeftPack.entry[mask])));
    _mm256_storeu_ps(val + count, _mm256_permutevar8x32_ps(v, perm));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(idx + count),
                        _mm256_add_epi32(_mm256_permutevar8x32_epi32(lanes, perm), _mm256_set1_epi32(i)));
    count += __builtin_popcount(static_cast<unsigned>(mask));
  }
#endif
  // One input at a time, without a branch per input: which inputs are zero
  // is unpredictable.
  for (; i < n; ++i) {
    const float v = Diff ? x[i] - base[i] : x[i];
    idx[count] = i;
    val[count] = v;
    count += v != 0.0f;
  }
  return count;
}

}  // namespace detail

inline int list_nonzero(const float* x, int n, int* idx, float* val) {
  return detail::list_entries<false>(x, nullptr, n, idx, val);
}

inline int list_changes(const float* x, const float* base, int n, int* idx, float* val) {
  return detail::list_entries<true>(x, base, n, idx, val);
}

}  // namespace nn_kernels
TAVRIN_ISA_END
}  // namespace tavrin
