// The operator dashboard's files (pages, script, style sheet and the chart library), built into
// the server so that the page needs nothing from elsewhere.
#pragma once

#include <optional>
#include <string_view>

namespace server {

// The bytes of the dashboard file with this name (e.g. "dashboard.js"), if there is one.
std::optional<std::string_view> DashboardFile(std::string_view name);

}  // namespace server
