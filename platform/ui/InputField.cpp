/*
 * Holds an editable text; setting and typing both pass through one filter for control characters,
 * malformed bytes and the limit. Typing and backspace need focus and report changes through
 * onValueChanged, while submit and unfocus pass the text to onEndEdit. Handlers run after the
 * field's own state is updated.
 */
#include "platform/ui/InputField.h"

#include "platform/ui/Utf8.h"

namespace bd {

namespace {

// Appends the printable, well-formed characters of `in` to `out` while the limit allows.
void appendFiltered(std::string& out, std::string_view in, std::size_t limit) {
    std::size_t count = utf8::length(out);
    std::size_t i = 0;
    while (i < in.size()) {
        const std::size_t len = utf8::charLength(in, i);
        if (len == 0) {  // malformed byte: skip it
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(in[i]);
        const bool control = len == 1 && (c < 0x20u || c == 0x7Fu);
        if (!control) {
            // Characters already in `out` use up the limit, so a text at or over it takes nothing
            // more.
            if (limit != 0 && count >= limit) return;
            out.append(in.substr(i, len));
            ++count;
        }
        i += len;
    }
}

}  // namespace

// Leaves focused_ at its default, false. A member added to the class must be listed here too, or
// copies lose it.
InputField::InputField(const InputField& other)
    : Component(other),
      onValueChanged(other.onValueChanged),
      onEndEdit(other.onEndEdit),
      placeholder(other.placeholder),
      characterLimit(other.characterLimit),
      text_(other.text_) {}

void InputField::setTextWithoutNotify(std::string_view text) {
    text_.clear();
    appendFiltered(text_, text, characterLimit);
}

void InputField::setText(std::string_view text) {
    if (text == text_) return;
    const std::string before = text_;
    setTextWithoutNotify(text);
    // Compared after filtering, since different input can give the same text: "ab" plus a newline
    // over "ab" is no change.
    if (text_ != before && onValueChanged) onValueChanged(text_);
}

void InputField::focus() {
    focused_ = true;
}

void InputField::unfocus() {
    if (!focused_) return;
    // Cleared first, so that an unfocus call from inside the handler returns at once.
    focused_ = false;
    if (onEndEdit) onEndEdit(text_);
}

void InputField::typeText(std::string_view utf8) {
    if (!focused_) return;
    const std::size_t before = text_.size();
    appendFiltered(text_, utf8, characterLimit);
    // Appending never shortens the text, so an equal size means nothing was accepted.
    if (text_.size() != before && onValueChanged) onValueChanged(text_);
}

void InputField::backspace() {
    if (!focused_ || text_.empty()) return;
    text_.erase(utf8::lastCharStart(text_));
    if (onValueChanged) onValueChanged(text_);
}

void InputField::submit() {
    if (focused_ && onEndEdit) onEndEdit(text_);
}

}  // namespace bd
