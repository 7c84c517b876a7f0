/*
 * Turns label markup into styled runs or plain text in one pass from left to right. walk() is the
 * shared scanner: it tries readTag() at each '<' and hands text pieces and tags to its caller, so
 * styling and stripping agree on what is visible. parseRichText() keeps the current style in two
 * stacks and two counters and stamps it on each piece, while stripRichText() ignores the tags.
 * Pieces are views into the caller's markup, which must therefore outlive the runs.
 */
#include "platform/ui/RichText.h"

#include "platform/core/FloatChars.h"

#include <array>
#include <charconv>
#include <cstddef>

namespace bd {

namespace {

enum class TagKind { Color, Bold, Italic, Size };

struct Tag {
    TagKind kind = TagKind::Bold;
    bool closing = false;
    // Without its quotes; empty for closing tags and for bold and italic.
    std::string_view value;
    std::size_t length = 0;  // bytes, '<' to '>' included
};

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Strips one matching pair of quotes. The length check keeps a lone quote character from counting
// as both the opening and the closing one.
std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Reads a tag of a known kind starting at markup[at] == '<'.
std::optional<Tag> readTag(std::string_view markup, std::size_t at) {
    const std::size_t close = markup.find('>', at + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = markup.substr(at + 1, close - at - 1);
    // Another '<' before the '>' means this one is plain text: in "<3 <b>x" the attempt at the
    // first '<' fails here, and walk() reaches "<b>" on its own later.
    if (inner.find('<') != std::string_view::npos) return std::nullopt;
    Tag tag;
    tag.length = close - at + 1;
    if (!inner.empty() && inner.front() == '/') {
        tag.closing = true;
        inner.remove_prefix(1);
    }
    const std::size_t eq = inner.find('=');
    // Without a '=', eq is npos and substr() takes all that is left as the name.
    const std::string_view name = inner.substr(0, eq);
    const bool hasValue = eq != std::string_view::npos;
    if (hasValue && tag.closing) return std::nullopt;
    if (hasValue) tag.value = unquote(inner.substr(eq + 1));
    // Colour and size need a value to open, bold and italic must not have one, so "<color>" and
    // "<b=1>" stay visible text.
    if (equalsIgnoreCase(name, "color") && (hasValue || tag.closing))
        tag.kind = TagKind::Color;
    else if (equalsIgnoreCase(name, "size") && (hasValue || tag.closing))
        tag.kind = TagKind::Size;
    else if (equalsIgnoreCase(name, "b") && !hasValue)
        tag.kind = TagKind::Bold;
    else if (equalsIgnoreCase(name, "i") && !hasValue)
        tag.kind = TagKind::Italic;
    else
        return std::nullopt;
    return tag;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

struct NamedColor {
    std::string_view name;
    unsigned rgb;
};

constexpr NamedColor kNamedColors[] = {
    {"aqua", 0x00FFFF},    {"black", 0x000000},    {"blue", 0x0000FF},      {"brown", 0xA52A2A},
    {"cyan", 0x00FFFF},    {"darkblue", 0x00008B}, {"fuchsia", 0xFF00FF},   {"gray", 0x808080},
    {"green", 0x008000},   {"grey", 0x808080},     {"lightblue", 0xADD8E6}, {"lime", 0x00FF00},
    {"magenta", 0xFF00FF}, {"maroon", 0x800000},   {"navy", 0x000080},      {"olive", 0x808000},
    {"orange", 0xFFA500},  {"purple", 0x800080},   {"red", 0xFF0000},       {"silver", 0xC0C0C0},
    {"teal", 0x008080},    {"white", 0xFFFFFF},    {"yellow", 0xFFFF00},
};

// A percentage is taken of the label's base size, not of the enclosing tag's, so nested
// percentages do not multiply: with a base of 40, "150%" gives 60 at any depth.
std::optional<float> parseSize(std::string_view value, float baseSize) {
    bool percent = false;
    if (!value.empty() && value.back() == '%') {
        percent = true;
        value.remove_suffix(1);
    }
    float v = 0.f;
    const auto [end, ec] = floatFromChars(value.data(), value.data() + value.size(), v);
    // The number must use up the whole value, so "40px" is refused. Writing the test as !(v > 0)
    // turns away NaN along with zero and negative sizes.
    if (ec != std::errc() || end != value.data() + value.size() || !(v > 0.f)) return std::nullopt;
    return percent ? baseSize * v / 100.f : v;
}

// A style stack that never allocates: entries past its depth are counted, not stored, so opening
// and closing tags stay balanced however deep the markup nests.
template <typename T>
class StyleStack {
  public:
    // Slot 0 holds the base style and is never popped, so top() is valid even after surplus
    // closing tags.
    explicit StyleStack(T base) { items_[0] = base; }
    const T& top() const { return items_[depth_]; }
    void push(const T& v) {
        // The base takes one of the 32 slots, leaving 31 for tags; a 32nd nested tag is only
        // counted and top() keeps the 31st style.
        if (depth_ + 1 < items_.size())
            items_[++depth_] = v;
        else
            ++overflow_;
    }
    void pop() {
        // Uncounted first because the entries that were not stored are the innermost ones, which
        // close before any stored one.
        if (overflow_ > 0)
            --overflow_;
        else if (depth_ > 0)
            --depth_;
    }

  private:
    std::array<T, 32> items_{};
    std::size_t depth_ = 0;
    std::size_t overflow_ = 0;
};

// Walks markup, calling text(piece) for each run of visible text and tag(tag) for each tag.
template <typename TextFn, typename TagFn>
void walk(std::string_view markup, TextFn&& text, TagFn&& tag) {
    // First byte not yet handed out. A '<' that starts no tag is just stepped over and stays in
    // the run. For "a<b>c" the calls are text "a", the tag of length 3, then text "c" from index
    // 4.
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < markup.size()) {
        if (markup[i] == '<') {
            if (const std::optional<Tag> t = readTag(markup, i)) {
                if (i > runStart) text(markup.substr(runStart, i - runStart));
                tag(*t);
                i += t->length;
                runStart = i;
                continue;
            }
        }
        ++i;
    }
    if (markup.size() > runStart) text(markup.substr(runStart));
}

}  // namespace

std::optional<Color> parseMarkupColor(std::string_view value) {
    value = unquote(value);
    if (!value.empty() && value.front() == '#') {
        const std::string_view hex = value.substr(1);
        if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8) return std::nullopt;
        // Alpha starts at 1, so the forms with three or six digits come out opaque.
        std::array<float, 4> ch = {1.f, 1.f, 1.f, 1.f};
        const bool shortForm = hex.size() <= 4;
        const std::size_t digitsPer = shortForm ? 1 : 2;
        const std::size_t count = hex.size() / digitsPer;
        for (std::size_t c = 0; c < count; ++c) {
            int v = 0;
            for (std::size_t d = 0; d < digitsPer; ++d) {
                const int h = hexDigit(hex[c * digitsPer + d]);
                if (h < 0) return std::nullopt;
                v = v * 16 + h;
            }
            if (shortForm) v *= 17;  // #F80 is #FF8800
            ch[c] = static_cast<float>(v) / 255.f;
        }
        return Color(ch[0], ch[1], ch[2], ch[3]);
    }
    for (const NamedColor& n : kNamedColors) {
        if (equalsIgnoreCase(value, n.name))
            return Color(static_cast<float>((n.rgb >> 16) & 0xFFu) / 255.f,
                         static_cast<float>((n.rgb >> 8) & 0xFFu) / 255.f,
                         static_cast<float>(n.rgb & 0xFFu) / 255.f, 1.f);
    }
    return std::nullopt;
}

void parseRichText(std::string_view markup, const Color& baseColor, float baseSize,
                   std::vector<TextRun>& out) {
    out.clear();
    // The base goes in with alpha 1 because the label's alpha is multiplied in for each piece;
    // keeping it here too would turn 0.5 into 0.25.
    StyleStack<Color> color(Color(baseColor.r, baseColor.g, baseColor.b, 1.f));
    StyleStack<float> size(baseSize);
    int bold = 0;
    int italic = 0;
    walk(
        markup,
        [&](std::string_view piece) {
            Color c = color.top();
            c.a *= baseColor.a;
            out.push_back({piece, c, size.top(), bold > 0, italic > 0});
        },
        [&](const Tag& t) {
            switch (t.kind) {
                case TagKind::Color:
                    // An unreadable value pushes the current style again, so that its closing tag
                    // removes this entry and not the enclosing one.
                    if (t.closing)
                        color.pop();
                    else
                        color.push(parseMarkupColor(t.value).value_or(color.top()));
                    break;
                case TagKind::Size:
                    if (t.closing)
                        size.pop();
                    else
                        size.push(parseSize(t.value, baseSize).value_or(size.top()));
                    break;
                case TagKind::Bold:
                    // Stops at zero, so a stray closing tag cannot cancel a bold tag opened later.
                    bold = t.closing ? (bold > 0 ? bold - 1 : 0) : bold + 1;
                    break;
                case TagKind::Italic:
                    italic = t.closing ? (italic > 0 ? italic - 1 : 0) : italic + 1;
                    break;
            }
        });
}

// The markup must not point into `out`, which is cleared before the markup is read.
void stripRichText(std::string_view markup, std::string& out) {
    out.clear();
    walk(
        markup, [&](std::string_view piece) { out.append(piece); }, [](const Tag&) {});
}

std::string stripRichText(std::string_view markup) {
    std::string out;
    stripRichText(markup, out);
    return out;
}

}  // namespace bd
