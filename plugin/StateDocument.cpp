#include "plugin/StateDocument.h"

#include "common/DecimalText.h"
#include "common/StrictUtf8.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace StateDocument
{
namespace
{
constexpr juce::uint32 kXmlMagic = 0x21324356; // "VC2!"

// Index of the next `c` from `from`, before `length`; `length` if it never comes. (The scans below
// step from one character of interest to the next with memchr: the text between them can be long.)
size_t find (const char* text, size_t length, size_t from, char c)
{
    if (from >= length)
        return length;
    const auto* found = static_cast<const char*> (std::memchr (text + from, c, length - from));
    return found != nullptr ? (size_t) (found - text) : length;
}

// Index just past `terminator`, searching from `from`; `length` if it never comes.
size_t skipPast (const char* text, size_t length, size_t from, const char* terminator)
{
    const auto n = std::strlen (terminator);
    for (auto i = find (text, length, from, terminator[0]); i + n <= length; i = find (text, length, i + 1, terminator[0]))
        if (std::memcmp (text + i, terminator, n) == 0)
            return i + n;
    return length;
}
} // namespace

int elementDepth (const char* text, size_t length, int limit)
{
    int depth = 0, deepest = 0;

    for (auto i = find (text, length, 0, '<'); i < length; i = find (text, length, i, '<'))
    {
        if (i + 4 <= length && std::memcmp (text + i, "<!--", 4) == 0)
        {
            i = skipPast (text, length, i + 4, "-->");
            continue;
        }
        if (i + 9 <= length && std::memcmp (text + i, "<![CDATA[", 9) == 0)
        {
            i = skipPast (text, length, i + 9, "]]>");
            continue;
        }
        if (i + 1 < length && (text[i + 1] == '?' || text[i + 1] == '!'))
        {
            i = skipPast (text, length, i + 2, ">");
            continue;
        }
        if (i + 1 < length && text[i + 1] == '/')
        {
            depth = juce::jmax (0, depth - 1);
            i = skipPast (text, length, i + 2, ">");
            continue;
        }

        // An opening tag ends at the first '>' outside a quoted attribute value. (Each search is
        // bounded by the '>' in view, so a tag of many values is still read once.)
        auto j = i + 1;
        auto close = find (text, length, j, '>');
        for (;;)
        {
            const auto quote = find (text, find (text, close, j, '"'), j, '\'');
            if (quote >= close)
                break;
            j = find (text, length, quote + 1, text[quote]);
            if (j >= length)
            {
                close = length;
                break;
            }
            if (close < ++j)
                close = find (text, length, j, '>');
        }
        j = close;

        const auto selfClosing = j < length && j > i + 1 && text[j - 1] == '/';
        if (! selfClosing)
        {
            deepest = juce::jmax (deepest, ++depth);
            if (deepest > limit)
                return deepest;
        }
        else
        {
            deepest = juce::jmax (deepest, depth + 1);
        }
        i = j + 1;
    }

    return deepest;
}

bool hasInstructionAfterHeader (const char* text, size_t length)
{
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    if (i + 1 < length && text[i] == '<' && text[i + 1] == '?')
        i = skipPast (text, length, i + 2, "?>");

    for (i = find (text, length, i, '<'); i + 1 < length; i = find (text, length, i + 1, '<'))
        if (text[i + 1] == '?')
            return true;
    return false;
}

std::optional<juce::String> extractXmlText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != kXmlMagic)
        return std::nullopt;

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    if (storedLength <= 0)
        return std::nullopt;

    const auto length = (size_t) juce::jmin (sizeInBytes - 8, storedLength);
    const auto* text = static_cast<const char*> (data) + 8;

    if (! isSafeToParse (text, length))
        return std::nullopt;

    return juce::String::fromUTF8 (text, (int) length);
}

bool hasOnlyKnownEscapes (const char* text, size_t length)
{
    length = find (text, length, 0, '\0');
    const auto digitsThenSemicolon = [&] (size_t from, size_t most, bool hex)
    {
        auto i = from;
        while (i < length && i - from < most
               && (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i]) >= 0
                       : (text[i] >= '0' && text[i] <= '9')))
            ++i;
        return i > from && i < length && text[i] == ';';
    };

    for (auto at = find (text, length, 0, '&'); at < length; at = find (text, length, at + 1, '&'))
    {
        // JUCE's parser takes these names in any letter case.
        const auto named = [&] (const char* name)
        {
            const auto n = std::strlen (name);
            if (at + 1 + n > length)
                return false;
            for (size_t k = 0; k < n; ++k)
                if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) text[at + 1 + k]) != (juce::juce_wchar) name[k])
                    return false;
            return true;
        };
        if (named ("amp;") || named ("quot;") || named ("apos;") || named ("lt;") || named ("gt;"))
            continue;
        if (at + 2 < length && text[at + 1] == '#')
        {
            if (text[at + 2] == 'x' || text[at + 2] == 'X' ? digitsThenSemicolon (at + 3, 8, true) : digitsThenSemicolon (at + 2, 12, false))
                continue;
        }
        return false;
    }
    return true;
}

bool isSafeToParse (const char* text, size_t length)
{
    // JUCE's parser steps over malformed UTF-8 lead bytes past the end of its buffer, and over the
    // end itself when the text, or an unknown entity's text, stops inside a "&#x" escape. The
    // scans for "<?" and "&" look at bytes, so a character in a longer form than its shortest
    // (which JUCE decodes all the same) is refused first. (Strict UTF-8 is also what JUCE's own,
    // looser check asks for.)
    return length <= (size_t) kMaxDocumentBytes
        && StrictUtf8::isValid (text, length)
        && hasOnlyKnownEscapes (text, length)
        && ! hasInstructionAfterHeader (text, length)
        && elementDepth (text, length, kMaxNestingDepth) <= kMaxNestingDepth;
}

int parseVersion (const juce::String& text)
{
    const auto* p = text.toRawUTF8();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');

    juce::int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin ((juce::int64) std::numeric_limits<int>::max(), value * 10 + (*p - '0'));

    return (int) (negative ? -value : value);
}

void rewriteParameterValues (juce::XmlElement& root, juce::AudioProcessorValueTreeState& apvts)
{
    for (auto* child : root.getChildIterator())
    {
        auto* parameter = apvts.getParameter (child->getStringAttribute ("id"));
        if (parameter == nullptr || ! child->hasAttribute ("value"))
            continue;

        const auto value = parseDecimal (child->getStringAttribute ("value"));
        child->setAttribute ("value", value.has_value() ? *value : (double) parameter->convertFrom0to1 (parameter->getDefaultValue()));
    }
}

void addMissingParameters (juce::XmlElement& root, juce::AudioProcessorValueTreeState& apvts, const juce::StringArray& ids)
{
    for (const auto& id : ids)
    {
        auto* parameter = apvts.getParameter (id);
        if (parameter == nullptr)
            continue;

        int afterLastParam = 0, index = 0;
        bool present = false;
        for (auto* child : root.getChildIterator())
        {
            ++index;
            if (child->hasTagName ("PARAM"))
            {
                afterLastParam = index;
                present = present || child->getStringAttribute ("id") == id;
            }
        }
        if (present)
            continue;

        auto* added = new juce::XmlElement ("PARAM");
        added->setAttribute ("id", id);
        added->setAttribute ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()));
        root.insertChildElement (added, afterLastParam);
    }
}

juce::XmlElement* findChild (const juce::XmlElement& parent, const juce::String& tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;
    return nullptr;
}

void removeChildren (juce::XmlElement& parent, const juce::String& tag)
{
    while (auto* child = findChild (parent, tag))
        parent.removeChildElement (child, true);
}
} // namespace StateDocument
