// The summary as the operators' JSON: the totals, then a table per day and a table per level.
// The admin endpoint and any later dashboard share this one form.
#pragma once

#include <string>

#include "server/Store.h"

namespace server {

std::string SummaryJson(const Summary& s);

}  // namespace server
