// The network functions of a build with several paths forward to the active
// path's copy; network_copy reaches any copy (tests, benchmarks).
#include "engine/eval/network_copies.h"
#include "engine/isa/dispatch.h"

namespace tavrin {

#if defined(TAVRIN_DISPATCH)

TAVRIN_DECLARE_PATH_TABLES(NetworkCopy, kNetworkCopy)

const NetworkCopy* network_copy(Isa isa) { return available_copy(isa, TAVRIN_PATH_TABLES(kNetworkCopy)); }

#define TAVRIN_NETWORK_COPY_FORWARD(member, result, function, parameters, arguments) \
  result function parameters { return ActiveCopy<NetworkCopy, network_copy>::get().member arguments; }
TAVRIN_NETWORK_COPY_FUNCTIONS(TAVRIN_NETWORK_COPY_FORWARD)
#undef TAVRIN_NETWORK_COPY_FORWARD

#else

// One path: the functions are the copy.
extern const NetworkCopy kNetworkCopy;

const NetworkCopy* network_copy(Isa isa) { return available_copy(isa, {&kNetworkCopy, &kNetworkCopy, &kNetworkCopy}); }

#endif

}  // namespace tavrin
