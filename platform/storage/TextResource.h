// A packaged text resource: a name and its decoded text.
#pragma once

#include <string>

namespace bd {

struct TextResource {
    std::string name;
    std::string text;
};

}  // namespace bd
