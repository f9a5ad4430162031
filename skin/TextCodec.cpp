/*
 * Converts text between the program's bytes and QString, and moves a byte offset by one shown
 * character. Both boundary functions clamp to the text's ends, so repeated calls stop at 0 or
 * size().
 */
#include "skin/TextCodec.h"

#include "core/TextHelpers.h"
#include "skin/WidgetHelpers.h"

namespace skin {

QString DecodeText(std::string_view text) { return DecodeShownText(text); }

std::string EncodeText(const QString& text)
{
    QByteArray b = text.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::size_t NextCharBoundary(std::string_view text, std::size_t pos)
{
    if (pos >= text.size())
        return text.size();
    if (!::IsValidUtf8(text))
        return pos + 1;
    std::size_t p = pos + 1;
    // Bytes of the form 10xxxxxx continue a sequence, so C3 A9 31 steps from 0 to 2.
    while (p < text.size() && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80)
        ++p;
    return p;
}

std::size_t PrevCharBoundary(std::string_view text, std::size_t pos)
{
    if (pos == 0)
        return 0;
    if (pos > text.size())
        pos = text.size();
    if (!::IsValidUtf8(text))
        return pos - 1;
    std::size_t p = pos - 1;
    while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80)
        --p;
    return p;
}

}  // namespace skin
