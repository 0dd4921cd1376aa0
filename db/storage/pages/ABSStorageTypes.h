// Enumerations that cross the seams between the cursor layer and storage.
// Each is stored or passed by ordinal: never reorder.
#pragma once

#include <cstdint>
#include <functional>

namespace qd4 {

enum TABSGetRecordMode : uint8_t { grmCurrent, grmNext, grmPrior };
enum TABSGetRecordResult : uint8_t { grrOK, grrBOF, grrEOF, grrError };
enum TABSLockType : uint8_t { ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX };
enum TABSBLOBOpenMode : uint8_t { bomWrite, bomRead, bomReadWrite };
// How an indexed key relates to the key values of an index bound.
enum TABSSearchCondition : uint8_t { scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual };

struct TABSPageItemID;

// A record of a walk (ScanRecords), in its memory form, and its id; the
// bytes are the walk's, valid during the call only.  Answers whether the
// walk goes on.
using TABSRecordVisitor = std::function<bool(const uint8_t* RecordBuffer, const TABSPageItemID& RecordID)>;

// Session id of maintenance that runs without a cursor.
constexpr int32_t kNoSessionID = -2;

}  // namespace qd4
