// A UI text input field: an editable text with a placeholder shown while it is empty. A press on
// the field focuses it (the pointer routing does that); the focused field takes typed text and
// backspaces from the keyboard. Editing calls the change handler; submitting (the Enter key) or
// losing focus ends the edit and calls the end-edit handler with the text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/scene/Component.h"

namespace bd {

class InputField : public Component {
  public:
    using TextHandler = std::function<void(const std::string&)>;
    TextHandler onValueChanged;
    TextHandler onEndEdit;

    std::string placeholder;
    // Most characters (code points) the text may hold; 0 for no limit.
    std::size_t characterLimit = 0;

    InputField() = default;
    // A copy starts unfocused.
    InputField(const InputField& other);

    const std::string& text() const { return text_; }
    // Replaces the text (cut to the limit); the change handler runs when it differs.
    void setText(std::string_view text);
    void setTextWithoutNotify(std::string_view text);
    // What a renderer shows: the text, or the placeholder while the text is empty.
    const std::string& displayText() const { return text_.empty() ? placeholder : text_; }

    bool focused() const { return focused_; }
    // Focus is normally given by the pointer routing (UiSystem); losing focus ends the edit.
    void focus();
    void unfocus();

    // Keyboard editing; ignored while unfocused. Typed text is UTF-8; control characters and
    // malformed bytes are dropped, and characters past the limit are refused.
    void typeText(std::string_view utf8);
    // Removes the last character (a whole code point).
    void backspace();
    // Ends the edit (the field stays focused).
    void submit();

  private:
    friend class UiSystem;
    std::string text_;
    bool focused_ = false;
};

}  // namespace bd
