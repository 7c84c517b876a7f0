// Build-variant switch and the two save keys that several classes share. The variant switch
// selects one of two builds that keep separate progress on one device; it is off.
#pragma once

#include <string>

class VQ_Constants {
  public:
    static inline bool b_UseV2 = false;
    // Key of the current level index; the scene manager sets the active variant's name at creation.
    static inline std::string s_LastLevelID = "zelKRT_lastlvl";
    // Key of the best score; the menu controller sets the active variant's name at creation.
    static inline std::string s_BestScoreID = "zelKRT_bstscr";
};
