// Every benchmark run names the instruction-set path it measured in its
// context block ("tavrin_isa: avx512"); TAVRIN_ISA picks another.
#include <benchmark/benchmark.h>

#include "engine/isa/isa.h"

namespace {

[[maybe_unused]] const bool kContextAdded =
    (benchmark::AddCustomContext("tavrin_isa", tavrin::isa_name(tavrin::active_isa())), true);

}  // namespace
