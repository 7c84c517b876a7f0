#include "devtools/test.h"

#include <charconv>
#include <string_view>

#include "platform/core/FloatChars.h"
#include "platform/core/Log.h"
#include "platform/core/Services.h"
#include "platform/input/Input.h"

void test::update() {
    const bd::Input* input = bd::services().input;
    asd = (input ? input->axis("Mouse X") : 0.f) * 15.f;
    // Formatted on the stack: this runs every frame.
    char buf[32];
    const auto r = bd::floatToChars(buf, buf + sizeof buf, asd);
    bd::Log::info(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}
