// The board functions of a build with several paths forward to the active
// path's copy; board_copy reaches any copy (tests, benchmarks).
#include "engine/board/board_copies.h"
#include "engine/isa/dispatch.h"

namespace tavrin {

#if defined(TAVRIN_DISPATCH)

TAVRIN_DECLARE_PATH_TABLES(BoardCopy, kBoardCopy)

const BoardCopy* board_copy(Isa isa) { return available_copy(isa, TAVRIN_PATH_TABLES(kBoardCopy)); }

using namespace board_copy_types;

#define TAVRIN_BOARD_COPY_FORWARD(member, result, function, parameters, arguments) \
  result function parameters { return ActiveCopy<BoardCopy, board_copy>::get().member arguments; }
TAVRIN_BOARD_COPY_FUNCTIONS(TAVRIN_BOARD_COPY_FORWARD)
#undef TAVRIN_BOARD_COPY_FORWARD

#else

// One path: the functions are the copy.
extern const BoardCopy kBoardCopy;

const BoardCopy* board_copy(Isa isa) { return available_copy(isa, {&kBoardCopy, &kBoardCopy, &kBoardCopy}); }

#endif

}  // namespace tavrin
