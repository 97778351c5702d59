/*
 * Reads and writes the job files and other text: Windows-1252 conversion, line splitting,
 * whole-file reads through POSIX calls, and file replacement through QSaveFile. ReadCp1252Lines
 * chains a Qt read, DecodeCp1252 and SplitLines, and the functions keep no state between calls.
 */
#include "platform/TextFile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {
constexpr const char* kCp1252 = "windows-1252";
}

Cp1252Result EncodeCp1252(const QString& text)
{
    Cp1252Result result;
    QStringEncoder encoder(kCp1252);
    Q_ASSERT(encoder.isValid());
    // Encode character by character only when the whole text fails, to name the culprit.
    result.bytes = encoder.encode(text);
    if (!encoder.hasError())
        return result;
    // Each pass encodes one character with a fresh encoder, so an error it reports comes from that
    // character alone; a high surrogate followed by another unit is taken with it as a pair.
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QStringEncoder one(kCp1252);
        QByteArray piece = one.encode(QStringView(text).mid(i, len));
        if (one.hasError()) {
            result.badIndex = i;
            break;
        }
        // Skips the second unit of a pair that was just encoded.
        i += len - 1;
    }
    // When no character fails on its own, the error is laid on position 0, so ok() still reports
    // the failure.
    if (result.badIndex < 0)
        result.badIndex = 0;
    return result;
}

QString DecodeCp1252(const QByteArray& bytes)
{
    QStringDecoder decoder(kCp1252);
    Q_ASSERT(decoder.isValid());
    return decoder.decode(bytes);
}

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // For "a\r\nb\n\nc" the line ends at 1, 4 and 5 give "a", "b" and "", and the tail adds "c";
    // an empty text gives no lines.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

std::optional<QStringList> ReadCp1252Lines(const QString& path)
{
    if (QFileInfo(path).isDir())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return SplitLines(DecodeCp1252(file.readAll()));
}

std::optional<QByteArray> ReadWholeFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[16384];
    // Reads until read returns 0 at the end of the file; a call cut short by a signal (EINTR) is
    // tried again.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {  // EISDIR for a folder
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The bytes wait in the file's buffer until flushed, and commit() does not
    // notice a flush that fails (a full disk): it would put a cut-off file in
    // place of the whole one. Flushed here, such a write is caught first.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    // commit() renames the written file over path and reports whether that worked.
    return file.commit();
}

bool HoldsControlCharacter(const QString& value)
{
    // The Other_Control category covers tab, CR, LF and the other C0 and C1 codes.
    return std::any_of(value.begin(), value.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

bool SameFile(const QString& a, const QString& b)
{
    // Given an error_code, equivalent reports a missing path through it and returns false instead
    // of throwing.
    std::error_code error;
    return std::filesystem::equivalent(QFile::encodeName(a).toStdString(), QFile::encodeName(b).toStdString(),
                                       error);
}

}  // namespace platform
