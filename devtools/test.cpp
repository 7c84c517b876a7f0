/*
 * Samples the pointer axis once per update, scales it and logs the number.
 */
#include "devtools/test.h"

#include <charconv>
#include <string_view>

#include "platform/core/FloatChars.h"
#include "platform/core/Log.h"
#include "platform/core/Services.h"
#include "platform/input/Input.h"

void test::update() {
    asd = bd::required(services().input).axis("Mouse X") * 15.f;
    // Formatted on the stack: this runs every frame.
    char buf[32];
    // The text has no terminating zero, so its length comes from the returned end pointer.
    const auto r = bd::floatToChars(buf, buf + sizeof buf, asd);
    bd::Log::info(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}
