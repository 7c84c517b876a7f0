// The parameters of one API request. Each value is escaped on its own, so that an "&", "=" or
// "#" inside a value (a device model, say) cannot split it or forge another parameter; the
// log shows the parameters as written.
#pragma once

#include <string>
#include <string_view>

class QueryString {
  public:
    QueryString() = default;
    QueryString& add(std::string_view key, std::string_view value);

    // "a=3&b=17" as written, for the log.
    const std::string& text() const { return text_; }
    // The same, escaped for the wire.
    const std::string& wire() const { return wire_; }
    bool empty() const { return text_.empty(); }

  private:
    std::string text_;
    std::string wire_;
};
