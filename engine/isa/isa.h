// Instruction-set paths. A portable build holds the hot code three times
// (AVX-512, AVX2 with FMA, and the x86-64 baseline) and runs the widest one
// the CPU supports, chosen once on first use; TAVRIN_ISA=avx512|avx2|generic
// in the environment asks for another. A build for one CPU (TAVRIN_NATIVE)
// holds one path. Every path gives the same results bit for bit.
#pragma once

#include <array>
#include <string>

namespace tavrin {

enum class Isa : int { GENERIC = 0, AVX2 = 1, AVX512 = 2 };

inline constexpr int ISA_COUNT = 3;

// "generic", "avx2", "avx512".
const char* isa_name(Isa isa);

// Whether this build holds the path and this CPU (with its operating
// system) runs it.
bool isa_available(Isa isa);

// The path every dispatched call of this process runs.
Isa active_isa();

// The choice for a TAVRIN_ISA value (null or empty: none), given which paths
// are available (indexed by Isa): the named path when available, else the
// widest available one with a warning saying why.
struct IsaChoice {
  Isa isa;
  std::string warning;
};
IsaChoice choose_isa(const char* request, const std::array<bool, ISA_COUNT>& available);

}  // namespace tavrin
