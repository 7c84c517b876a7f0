// Turns a level-data text into level records. This is the parsing half of the level builder's
// VO_LoadLevelData: it splits the text into lines, reads the LEVEL / A / B / C / end markers and
// the comma-separated rows of block codes, logs bars whose three rows differ in length, and frames
// every row with a flat block (code 1) at both ends. The builder keeps the loading flag, the
// missing-text warning and the start-up that follows a successful load.
//
// Text format, line by line (lines end at LF only; a CR stays part of its line). The first rule
// that matches wins, each a case-sensitive substring test anywhere in the line:
//   "LEVEL"  appends a new level (the open section and the row counter stay as they are)
//   "A"      opens section A, row counter 0: each row makes a new bar of the current level
//   "B"/"C"  open section B/C, row counter 0: each row goes into the Med/Hard row of bar number
//            (row counter) of the current level, and the counter advances
//   "end"    stops reading
//   else     a number row: tokens between commas, each a decimal int32 (white space around it and
//            one sign allowed), anything else reads as 0; ignored while no section is open yet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "levels/VQ_LevelData.h"

struct LevelTextLoadResult {
    bool ok = true;
    // Empty when ok; otherwise "line N: " and what the row addressed.
    std::string error;
    // 1-based line of the row that made the load fail; 0 when ok.
    int failedLine = 0;
};

class LevelTextLoader {
  public:
    // Clears `levels` and `lines`, keeps every line of `text` in `lines` (split at LF, CRs kept,
    // so a text ending in LF has an empty last line) and refills `levels` from it.
    //
    // Success: all rows read up to "end" (or the last line); one error line
    //   "ALTERNATIVES HAVE DIFFERENT SIZES! LevelIndex: L Bar Index: b" is logged per bar whose
    //   three rows differ in count; then every row gets code 1 at both ends.
    // Failure: a number row in section B or C for a bar the current level does not have, or a
    //   number row in an open section before the first LEVEL line. Reading stops at that line and
    //   nothing is logged; `levels` then holds exactly what the lines before it produced, unframed
    //   and unchecked, and `lines` still holds every line of the text. Callers treat the records
    //   as unusable (the builder does not start up on them).
    //
    // `text` must not point into `lines`.
    static LevelTextLoadResult Load(std::string_view text, std::vector<Level>& levels,
                                    std::vector<std::string>& lines);

    // Reads one token of a number row: optional white space (space, \t, \n, \v, \f, \r), one
    // optional + or -, decimal digits, optional white space. Anything else, an empty token, or a
    // value outside the int32 range reads as 0.
    static std::int32_t ParseCode(std::string_view token);
};
