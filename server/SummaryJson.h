// The summary as the operators' JSON: the day range asked, the totals, then a table per day, a
// table per level and the published level sets. The admin endpoint and the dashboard share it.
#pragma once

#include <string>

#include "server/Store.h"

namespace server {

std::string SummaryJson(const Summary& s);

}  // namespace server
