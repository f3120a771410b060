// This path's table of the board functions (compiled once per path).
#include "engine/board/board_copies.h"

namespace tavrin {
TAVRIN_ISA_BEGIN

extern const BoardCopy kBoardCopy;
const BoardCopy kBoardCopy = {
#define TAVRIN_BOARD_COPY_ENTRY(member, result, function, parameters, arguments) &function,
    TAVRIN_BOARD_COPY_FUNCTIONS(TAVRIN_BOARD_COPY_ENTRY)
#undef TAVRIN_BOARD_COPY_ENTRY
};

TAVRIN_ISA_END
}  // namespace tavrin
