/*
 * Stamps new records with their index; level 3 is named "Level: 3".
 */
#include "levels/VQ_LevelData.h"

Bar::Bar(std::int32_t index) : i_BarIndex(index) {}

Level::Level(std::int32_t index) : i_Index(index), s_Name("Level: " + std::to_string(index)) {}
