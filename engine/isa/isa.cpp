#include "engine/isa/isa.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrin {

namespace {

#if defined(TAVRIN_DISPATCH)

}  // namespace

namespace isa_avx512 {
bool reciprocal_matches_reproduction();
}

namespace {

// The AVX-512 path takes the CPU's approximate reciprocal, which the other
// paths reproduce as Intel's cores give it; a CPU whose instruction answers
// otherwise runs the AVX2 path, so that results stay the same everywhere.
bool avx512_runs() {
  static const bool runs = __builtin_cpu_supports("x86-64-v4") && isa_avx512::reciprocal_matches_reproduction();
  return runs;
}

// The build holds every path; the CPU decides. The level checks include the
// operating system's support for the wide registers.
bool cpu_runs(Isa isa) {
  __builtin_cpu_init();
  switch (isa) {
    case Isa::AVX512:
      return avx512_runs();
    case Isa::AVX2:
      return __builtin_cpu_supports("x86-64-v3");
    case Isa::GENERIC:
      return true;
  }
  return false;
}

#else

// One path, the one the compiler was told to build for.
constexpr Isa kBuiltPath =
#if defined(__AVX512F__) && defined(__AVX512VL__)
    Isa::AVX512;
#elif defined(__AVX2__) && defined(__FMA__)
    Isa::AVX2;
#else
    Isa::GENERIC;
#endif

bool cpu_runs(Isa isa) { return isa == kBuiltPath; }

#endif

Isa choose_once() {
  const std::array<bool, ISA_COUNT> available = {cpu_runs(Isa::GENERIC), cpu_runs(Isa::AVX2), cpu_runs(Isa::AVX512)};
  const IsaChoice choice = choose_isa(std::getenv("TAVRIN_ISA"), available);
  if (!choice.warning.empty()) std::fprintf(stderr, "tavrin_engine: %s\n", choice.warning.c_str());
  return choice.isa;
}

}  // namespace

const char* isa_name(Isa isa) {
  switch (isa) {
    case Isa::AVX512:
      return "avx512";
    case Isa::AVX2:
      return "avx2";
    case Isa::GENERIC:
      return "generic";
  }
  return "unknown";
}

bool isa_available(Isa isa) { return cpu_runs(isa); }

Isa active_isa() {
  static const Isa isa = choose_once();
  return isa;
}

IsaChoice choose_isa(const char* request, const std::array<bool, ISA_COUNT>& available) {
  constexpr Isa kWidestFirst[ISA_COUNT] = {Isa::AVX512, Isa::AVX2, Isa::GENERIC};
  Isa widest = Isa::GENERIC;
  for (Isa isa : kWidestFirst) {
    if (available[static_cast<int>(isa)]) {
      widest = isa;
      break;
    }
  }
  if (request == nullptr || *request == '\0') return {widest, ""};
  const std::string fallback = std::string("; running ") + isa_name(widest);
  for (Isa isa : kWidestFirst) {
    if (std::strcmp(request, isa_name(isa)) != 0) continue;
    if (available[static_cast<int>(isa)]) return {isa, ""};
    return {widest, "TAVRIN_ISA=" + std::string(request) + " names a path this build or CPU does not have" + fallback};
  }
  return {widest, "TAVRIN_ISA=" + std::string(request) + " is not one of avx512, avx2, generic" + fallback};
}

}  // namespace tavrin
