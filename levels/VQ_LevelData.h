// The level records: every level the game can play, as columns of bars whose rows are block codes.
// VQ_LevelData sits on the level builder's scene object and owns the records; only the level-text
// loader (LevelTextLoader) fills them, replacing all levels on every load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/scene/Behaviour.h"

// One bar of a level: three alternative rows of block codes, one per difficulty. Entry i of a row
// is the i-th block from the left; codes are 0 hole, 1 flat, 2 red flat, 3 and 4 red flat moving.
struct Bar {
    // Constructed with a bar index: three empty rows, i_BarIndex = index.
    explicit Bar(std::int32_t index);

    std::vector<std::int32_t> _BarOrder;      // row for Easy (section A of the text)
    std::vector<std::int32_t> _BarOrderAlt1;  // row for Med (section B)
    std::vector<std::int32_t> _BarOrderAlt2;  // row for Hard (section C)
    std::int32_t i_BarIndex = 0;              // row counter when the bar was made; nothing reads it
    bool b_ShowAlt = false;                   // nothing sets or reads it

    bool operator==(const Bar&) const = default;
};

// One level: its bars from the top bar down.
struct Level {
    // Constructed with its index: no bars, i_Index = index, s_Name = "Level: " + index.
    explicit Level(std::int32_t index);

    std::int32_t i_ToolbarCount = 0;  // nothing sets or reads it
    bool b_FoldOut = false;           // nothing reads it
    std::int32_t i_Index = 0;         // 0-based position in _Levels
    std::string s_Name;               // "Level: " followed by the index in decimal
    float f_FirstBarY = 0.f;          // world height of the top bar; the loader leaves it at 0
    std::vector<Bar> _AllBars;        // top bar first

    bool operator==(const Level&) const = default;
};

class VQ_LevelData : public bd::Behaviour {
  public:
    // All loaded levels, addressed by 0-based index; empty until the first load.
    std::vector<Level> _Levels;
};
