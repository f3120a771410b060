// Code compiled once per instruction-set path (the hot board and network
// code) puts its functions in a namespace of that path, so that the copies
// can live side by side in one library; the build names it with
// TAVRIN_ISA_COPY (isa_avx512, isa_avx2 or isa_generic). Elsewhere, and in a
// build with one path only, the macros below are empty and the same
// declarations name the plain tavrin functions, which forward to the chosen
// copy (see engine/isa/isa.h and docs/design.md).
//
// Only functions (and the internal types their inline code differs in) go
// into the path's namespace; the value types they take stay in tavrin.
#pragma once

#if defined(TAVRIN_ISA_COPY)
#define TAVRIN_ISA_BEGIN inline namespace TAVRIN_ISA_COPY {
#define TAVRIN_ISA_END }
#else
#define TAVRIN_ISA_BEGIN
#define TAVRIN_ISA_END
#endif

