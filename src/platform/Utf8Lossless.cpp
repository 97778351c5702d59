/*
 * Converts between bytes and QString so that every byte survives. SequenceLength accepts only
 * well-formed UTF-8, DecodeUtf8Lossless decodes the well-formed runs in one piece and escapes each
 * other byte, and EncodeUtf8Lossless turns those escapes back into their bytes.
 */
#include "platform/Utf8Lossless.h"

namespace platform {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is none.
qsizetype SequenceLength(QByteArrayView bytes, qsizetype at)
{
    const auto byteAt = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byteAt(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end counts as ill-formed: for a trailing E2 82, E2 is escaped,
    // then 82, which is no lead byte, is escaped too.
    if (at + length > bytes.size())
        return 0;
    if (byteAt(at + 1) < low || byteAt(at + 1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (!IsContinuation(byteAt(at + i)))
            return 0;
    }
    return length;
}

}  // namespace

QString DecodeUtf8Lossless(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    qsizetype runStart = 0;  // start of the well-formed run not yet decoded
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = SequenceLength(bytes, at);
        if (length > 0) {
            at += length;
            continue;
        }
        text += QString::fromUtf8(bytes.sliced(runStart, at - runStart));
        // The escape is U+DC00 plus the byte, so 0x93 becomes U+DC93; ASCII never reaches here, so
        // escapes stay within U+DC80..U+DCFF.
        text += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[at])));
        // Decoding resumes after the escaped byte, so one bad byte costs only itself.
        runStart = ++at;
    }
    text += QString::fromUtf8(bytes.sliced(runStart));
    return text;
}

QByteArray EncodeUtf8Lossless(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        // A unit in that range right after a high surrogate is the second half of a real pair, so
        // it stays for toUtf8 to encode.
        const bool escaped = unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF &&
                             (at == 0 || !text[at - 1].isHighSurrogate());
        if (!escaped)
            continue;
        bytes += text.sliced(runStart, at - runStart).toUtf8();
        // Subtracting U+DC00 gives back the byte 0x80..0xFF.
        bytes += static_cast<char>(unit - kEscapeBase);
        runStart = at + 1;
    }
    bytes += text.sliced(runStart).toUtf8();
    return bytes;
}

}  // namespace platform
