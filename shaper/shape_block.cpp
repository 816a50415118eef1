// Picks the block routine once, from what the processor offers.

#include "shaper/shape_block.h"
#include "shaper/shape_block_avx2.h"
#include "shaper/shape_block_avx512.h"
#include "shaper/shape_plain.h"

namespace kerrow {
namespace {

ShapeBlockRoutine findAvx2Routine() {
    __builtin_cpu_init();
    // Also false where the system does not save the wide registers.
    return __builtin_cpu_supports("avx2") ? shapeBlockAvx2 : nullptr;
}

ShapeBlockRoutine findSelfRoundingRoutine() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") ? shapeBlockAvx512 : nullptr;
}

// Chosen when the library loads, before any call can come.
const ShapeBlockRoutine avx2Routine = findAvx2Routine();
const ShapeBlockRoutine selfRoundingRoutine = findSelfRoundingRoutine();
const ShapeBlockRoutine chosenRoutine = selfRoundingRoutine != nullptr ? selfRoundingRoutine
                                        : avx2Routine != nullptr       ? avx2Routine
                                                                       : shapeBlockSse2;

} // namespace

ShapeBlockRoutine avx2ShapeBlockRoutine() {
    return avx2Routine;
}

ShapeBlockRoutine selfRoundingShapeRoutine() {
    return selfRoundingRoutine;
}

void shapeBlock(const float* table, const float* in, float* out, int32_t count) {
    // A host that calls sample by sample would pay the wide routines' set-up on each one.
    if (count < kShortBlock) {
        shapeBlockPlain(table, in, out, count);
        return;
    }
    chosenRoutine(table, in, out, count);
}

} // namespace kerrow
