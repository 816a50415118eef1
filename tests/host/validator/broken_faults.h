#pragma once
// The one deliberate fault a broken library is built with (KERROW_FAULT).

namespace broken {

enum class Fault {
    None,
    TableOverrun,    // writes one float past the shared table on every new curve
    NanOutput,       // one sample of every call is NaN
    RoundingLeft,    // leaves the host's rounding mode upward after processing
    UnknownPinCrash, // dereferences null for a status event on a pin it does not have
    NeverSleeps,     // keeps processing without ever asking to sleep
    Allocates,       // allocates on every processing call
    Hangs,           // never returns from a curve text longer than 100000 bytes
    // The table and the countdown
    TablePositionDouble, // takes a point's table position with 0.01 in double precision
    TableStartRounded,   // starts each segment at the nearest entry, not the whole part
    SleepsEarly,         // a new curve does not restart the countdown to Sleep
    LocaleReader,        // reads the curve's numbers with the locale's strtod
    // The editor's picture
    PenLeak,           // never deletes its pen
    PenLeftSelected,   // deletes its pen but leaves it selected, not the host's
    HandleSize,        // handles of 7 pixels, not 6
    HandleOffByOne,    // handles around the drawn point's pixel, not the point itself
    LineNoHalf,        // curve pixels truncated without the half pixel
    PaintFloatProduct, // the pixel product rounded to single precision first
    // The editor's mouse
    HitDouble,           // the hit test keeps the pixel in double precision
    HitLowestFirst,      // overlapping handles give the lower index
    HitRightEdge,        // the right and bottom edges hit too
    MoveAfterRelease,    // the release does not end the drag
    MissKeepsDrag,       // a press that hits nothing keeps the drag it found
    SkipsUnchangedWrite, // a drag step that changes no text writes nothing
    NanInEmptyView,      // clamps that let a not-a-number through
    WritesResetPin,      // clears "Reset" after putting the default curve back
    TextOverread,        // copies 128 bytes of the host's text, whatever its length
    // The rules of the records and the requests
    RoutineInfoPerObject, // opcode 13 answers a record of each object's own
    RoutineNoticeEarly,   // ProcessRoutineChanged before processEntry holds the new routine
    BlockSizeUnset512,    // the block size is 512 until the host sets it
    TableNamePadded,      // the table's name with its handle zero-padded to eight digits
    IdMisread,            // the id is "kerrow", not "tz_kerrow"
    OutputFlagsWritten,   // describes "Signal Out" with the input's flags, over the host's word
    // The processing path
    BlockSizeBound,      // shapes at most the host's block size of a call, leaving the rest
    SubnormalTail,       // a smoothing tail of the output fills silence, down into subnormals
    SlowOnQuiet,         // near-silent samples take a slow path, many times the normal cost
    TableFollowsRate,    // a new sample rate nudges the table's middle entry
    LastGroupKept,       // a group after the eleventh overwrites the last point of the table
    YieldsPerCall,       // gives up its time slice in every processing call
    CloseKeeps,          // the audio side's close runs but never deletes the object
    UnfinishedGroupRead, // the table reads a text's unfinished last group as one more point
    CutTextRestarts,     // the editor reads a text of fewer than eleven groups over (0, 0) points
    EditorLastGroupKept, // the editor's point 10 takes a group after the eleventh
};
inline constexpr Fault kFault = Fault::KERROW_FAULT;

template <class... Faults> constexpr bool faultIs(Faults... faults) {
    return ((kFault == faults) || ...);
}

} // namespace broken
