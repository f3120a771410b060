// This path's table of the network functions (compiled once per path).
#include "engine/eval/network_copies.h"

namespace tavrin {
TAVRIN_ISA_BEGIN

extern const NetworkCopy kNetworkCopy;
const NetworkCopy kNetworkCopy = {
#define TAVRIN_NETWORK_COPY_ENTRY(member, result, function, parameters, arguments) &function,
    TAVRIN_NETWORK_COPY_FUNCTIONS(TAVRIN_NETWORK_COPY_ENTRY)
#undef TAVRIN_NETWORK_COPY_ENTRY
};

TAVRIN_ISA_END
}  // namespace tavrin
