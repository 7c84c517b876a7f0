#include "platform/tween/TypedText.h"

#include <cstdint>

namespace bd {

namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Bytes of the UTF-8 code point that starts at text[i] (a stray byte counts as one character).
std::size_t codePointLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = 1;
    if (lead >= 0xF0 && lead <= 0xF7)
        n = 4;
    else if (lead >= 0xE0)
        n = 3;
    else if (lead >= 0xC0)
        n = 2;
    if (i + n > text.size()) n = text.size() - i;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return k;
    return n;
}

struct Tag {
    std::size_t length = 0;  // 0: not a tag
    std::string_view name;
    bool closing = false;
};

// A tag starting at text[i]: "<name>", "<name=value>", "<name attr=...>" or "</name>". A '<' that
// starts none of these is an ordinary character.
Tag readTag(std::string_view text, std::size_t i) {
    Tag tag;
    if (text[i] != '<') return tag;
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == '/') {
        tag.closing = true;
        ++j;
    }
    const std::size_t nameStart = j;
    while (j < text.size() && isLetter(text[j])) ++j;
    if (j == nameStart || j >= text.size()) return tag;
    tag.name = text.substr(nameStart, j - nameStart);
    if (!tag.closing && (text[j] == '=' || text[j] == ' ')) {
        while (j < text.size() && text[j] != '>' && text[j] != '<' && text[j] != '\n') ++j;
        if (j >= text.size()) return tag;
    }
    if (text[j] != '>') return tag;
    tag.length = j + 1 - i;
    return tag;
}

// Tags that stand alone and are never closed.
bool isVoidTag(std::string_view name) {
    return name == "br" || name == "quad" || name == "sprite" || name == "space" || name == "page";
}

// Tags opened and not yet closed while walking a text; bounded, so walking never allocates. An
// entry is "written" once its opening tag is in the output; tags of a skipped part are held back
// until something is written inside them, so that no empty pair is left behind.
class OpenTags {
  public:
    // Handles a tag of the walked text and says whether to copy it to the output: not for a
    // closing tag that closes nothing written, nor for an opening tag nested too deep to track.
    // Closing tags that the tag implies are written to `out` unless it is null.
    bool take(const Tag& tag, std::size_t offset, bool written, std::string* out) {
        if (isVoidTag(tag.name)) return true;
        if (!tag.closing) {
            if (depth_ == kMax) return false;
            open_[depth_++] = {offset, tag.length, tag.name, written};
            return true;
        }
        int k = depth_ - 1;
        while (k >= 0 && open_[k].name != tag.name) --k;
        if (k < 0) return false;
        // Close what was opened inside it first, so that the markup stays nested.
        while (depth_ - 1 > k) closeTop(out);
        --depth_;
        return open_[depth_].written;
    }
    void closeAll(std::string* out) {
        while (depth_ > 0) closeTop(out);
    }
    // Writes the held-back opening tags, outermost first (their text is in `source`).
    void writeHeld(std::string_view source, std::string& out) {
        for (int k = 0; k < depth_; ++k) {
            if (open_[k].written) continue;
            out.append(source.substr(open_[k].offset, open_[k].length));
            open_[k].written = true;
        }
    }

  private:
    void closeTop(std::string* out) {
        --depth_;
        if (!out || !open_[depth_].written) return;
        out->append("</");
        out->append(open_[depth_].name);
        out->push_back('>');
    }
    struct Open {
        std::size_t offset;
        std::size_t length;
        std::string_view name;
        bool written;
    };
    static constexpr int kMax = 16;
    Open open_[kMax];
    int depth_ = 0;
};

}  // namespace

std::size_t visibleLength(std::string_view text, bool richText) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (richText) {
            const Tag tag = readTag(text, i);
            if (tag.length > 0) {
                i += tag.length;
                continue;
            }
        }
        i += codePointLength(text, i);
        ++count;
    }
    return count;
}

void composeTypedText(std::string_view from, std::string_view to, std::size_t count, bool richText,
                      std::string& out) {
    out.clear();
    OpenTags tags;

    // The typed part: `count` visible characters of the new text, with the tags among them.
    std::size_t shown = 0;
    for (std::size_t i = 0; i < to.size() && shown < count;) {
        if (richText) {
            const Tag tag = readTag(to, i);
            if (tag.length > 0) {
                if (tags.take(tag, i, true, &out)) out.append(to.substr(i, tag.length));
                i += tag.length;
                continue;
            }
        }
        const std::size_t n = codePointLength(to, i);
        out.append(to.substr(i, n));
        i += n;
        ++shown;
    }
    tags.closeAll(&out);

    // The old text beyond as many visible characters. Tags still open from its skipped part are
    // opened again before anything is written inside them, so that its own closing tags match.
    std::size_t j = 0;
    shown = 0;
    while (j < from.size() && shown < count) {
        if (richText) {
            const Tag tag = readTag(from, j);
            if (tag.length > 0) {
                tags.take(tag, j, false, nullptr);
                j += tag.length;
                continue;
            }
        }
        j += codePointLength(from, j);
        ++shown;
    }
    while (j < from.size()) {
        if (richText) {
            const Tag tag = readTag(from, j);
            if (tag.length > 0) {
                if (!tag.closing) tags.writeHeld(from, out);
                if (tags.take(tag, j, true, &out)) out.append(from.substr(j, tag.length));
                j += tag.length;
                continue;
            }
        }
        tags.writeHeld(from, out);
        const std::size_t n = codePointLength(from, j);
        out.append(from.substr(j, n));
        j += n;
    }
    tags.closeAll(&out);
}

}  // namespace bd
