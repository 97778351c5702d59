/*
 * Keeps a table of section/key text values that is read from, and written to, a file of
 * "[SECTION]" headers and "key=value" lines. Every entry is stored under Real_Key's "SECTION/key"
 * form, so section and key are matched without regard to case. The typed Get and Put overloads
 * turn bools, colours, 32-bit integers and floats into text and back through the string versions.
 * Load must run before Get returns file values. A failed Load marks the table Unreadable, and Save
 * then writes nothing. A Get that falls back to a non-blank default also stores it.
 */
#include "settings/classINI_FILE.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/TextFile.h"
#include "platform/Utf8Lossless.h"

namespace {

// Reads a number the way the typed forms wrote it: "&h" + hex digits, or a
// decimal number (sign, fraction, exponent). Only the leading number counts;
// a text with none reads 0.
double NumericReading(const QString& text)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // "&hFF" reads 255 and "&h1G" reads 1, from its leading digits; "&h" followed by no hex digit
    // reads 0.
    if (last - first >= 2 && first[0] == '&' && (first[1] == 'h' || first[1] == 'H')) {
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(first + 2, last, value, 16);
        // Hex beyond 64 bits reads as the largest 64-bit value, not as 0.
        if (ec == std::errc::result_out_of_range)
            return static_cast<double>(std::numeric_limits<std::uint64_t>::max());
        (void)end;
        return ec == std::errc() ? static_cast<double>(value) : 0.0;
    }
    // std::from_chars refuses a leading "+", so it is skipped here: "+2.5e1" reads 25.
    if (first != last && *first == '+')
        ++first;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    (void)end;
    return ec == std::errc() ? value : 0.0;
}

// Fractions are cut toward zero; numbers beyond the 32-bit range take its nearest end.
std::int32_t ToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    // For example, 3e9 gives 2147483647, and -7.9 is cut to -7.
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

QString ColorText(const QColor& color)
{
    const QString digits = QStringLiteral("%1%2%3")
                               .arg(color.red(), 2, 16, QLatin1Char('0'))
                               .arg(color.green(), 2, 16, QLatin1Char('0'))
                               .arg(color.blue(), 2, 16, QLatin1Char('0'));
    // For example, red 255, green 128 and blue 0 give "&hFF8000".
    return QStringLiteral("&h") + digits.toUpper();
}

int ColorComponent(const QString& text, qsizetype from)
{
    // Reads two hex digits starting at `from`: with "&hFF8000", 2 gives 255 and 4 gives 128. A
    // text too short for a component reads 0 for it.
    const double value = NumericReading(QStringLiteral("&h") + text.mid(from, 2));
    return static_cast<int>(value) & 0xFF;
}

QString SingleText(float value)
{
    // The shortest text that reads back to the same single-precision number.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QStringLiteral("0");
}

}  // namespace

classINI_FILE::classINI_FILE(const QString& file)
{
    if (file.isEmpty())
        throw NilObjectException("NilObjectException: classINI_FILE needs a file");
    // Kept absolute, so that Load and Save reach the same file even if the current folder changes
    // between them.
    FileInfo = QFileInfo(file).absoluteFilePath();
}

bool classINI_FILE::Get(const QString& section, const QString& key, bool defaultValue)
{
    const QString text = Get(section, key, defaultValue ? QStringLiteral("True") : QStringLiteral("False"));
    // Only "true", in any case, reads true; "1" or "yes" read false.
    return text.toUpper() == QLatin1String("TRUE");
}

QColor classINI_FILE::Get(const QString& section, const QString& key, const QColor& defaultValue)
{
    const QString text = Get(section, key, ColorText(defaultValue));
    return QColor(ColorComponent(text, 2), ColorComponent(text, 4), ColorComponent(text, 6));
}

std::int32_t classINI_FILE::Get(const QString& section, const QString& key, std::int32_t defaultValue)
{
    return ToInt32(NumericReading(Get(section, key, QString::number(defaultValue))));
}

float classINI_FILE::Get(const QString& section, const QString& key, float defaultValue)
{
    return static_cast<float>(NumericReading(Get(section, key, SingleText(defaultValue))));
}

QString classINI_FILE::Get(const QString& section, const QString& key, const QString& defaultValue)
{
    const QString entryKey = Real_Key(section, key);
    const QString trimmedDefault = defaultValue.trimmed();
    // A stored value comes back exactly as stored. A default comes back untrimmed, but only its
    // trimmed form is put into the table.
    const auto found = INI_Data.constFind(entryKey);
    if (found != INI_Data.constEnd())
        return found.value();
    // A missing entry takes the default, so that a later Save writes it.
    if (!trimmedDefault.isEmpty())
        Put(section, key, trimmedDefault);
    return defaultValue;
}

bool classINI_FILE::Load()
{
    Clear();
    Unreadable = false;
    QString currentSection;
    if (FileInfo.isEmpty())
        return true;
    // Nothing there is an empty table; a dangling link is something there.
    const QFileInfo info(FileInfo);
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(FileInfo);
    // A folder, or a file that cannot be opened or read, fails the load. The table is left empty,
    // and Save stays disabled until a later Load succeeds.
    Unreadable = info.isDir() || !file.open(QIODevice::ReadOnly);
    const QByteArray bytes = Unreadable ? QByteArray() : file.readAll();
    Unreadable = Unreadable || file.error() != QFileDevice::NoError;
    if (Unreadable)
        return false;
    file.close();
    // Bytes that are not UTF-8 (a file edited by hand) are kept as they are.
    const QStringList lines = platform::SplitLines(platform::DecodeUtf8Lossless(bytes));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // A line such as "[ main ]" opens section "main". Lines that come before the first header
        // are skipped.
        if (line.size() >= 2 && line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            currentSection = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        if (currentSection.isEmpty())
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines without "=", "=x" with no key, and "key=" with no value are skipped. "a = b"
        // stores "b" under key "a". When a key repeats, its last value wins, since Put overwrites.
        if (equals < 1 || equals >= line.size() - 1)
            continue;
        Put(currentSection, line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return true;
}

void classINI_FILE::Put(const QString& section, const QString& key, bool value)
{
    Put(section, key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

void classINI_FILE::Put(const QString& section, const QString& key, const QColor& value)
{
    Put(section, key, ColorText(value));
}

void classINI_FILE::Put(const QString& section, const QString& key, std::int32_t value)
{
    Put(section, key, QString::number(value));
}

void classINI_FILE::Put(const QString& section, const QString& key, float value)
{
    Put(section, key, SingleText(value));
}

void classINI_FILE::Put(const QString& section, const QString& key, const QString& value)
{
    // Since Real_Key normalises the name, ("Main", "IP") and ("MAIN", "ip") are the same entry.
    INI_Data.insert(Real_Key(section, key), value);
}

void classINI_FILE::Remove(const QString& section, const QString& key)
{
    INI_Data.remove(Real_Key(section, key));
}

void classINI_FILE::Save()
{
    // A table that could not be read from the file would drop all it holds.
    if (FileInfo.isEmpty() || Unreadable)
        return;
    QStringList keys = INI_Data.keys();
    // Sorting keeps each section's entries together, so its header is written once, after a blank
    // line.
    keys.sort(Qt::CaseSensitive);
    QString text;
    QString currentHeader;
    for (const QString& entryKey : keys) {
        const qsizetype slash = entryKey.indexOf(QLatin1Char('/'));
        if (slash < 0)
            continue;
        const QString header = QLatin1Char('[') + entryKey.left(slash).trimmed().toUpper() + QLatin1Char(']');
        const QString name = entryKey.mid(slash + 1).trimmed().toLower();
        if (header != currentHeader) {
            currentHeader = header;
            text += QLatin1Char('\n') + header + QLatin1Char('\n');
        }
        text += name + QLatin1Char('=') + INI_Data.value(entryKey) + QLatin1Char('\n');
    }
    // Written beside the file and renamed over it: a crash or a full disk
    // leaves the old file whole. A file that cannot be written stays as it was.
    platform::WriteFileAtomically(FileInfo, platform::EncodeUtf8Lossless(text));
}

void classINI_FILE::Remove_Section(const QString& section)
{
    // The trailing slash makes removing "MAIN" leave the entries of "MAINTENANCE" alone.
    const QString prefix = Slash_Add_Trailing(section.toUpper().trimmed());
    QStringList doomed;
    // Keys are collected first and removed afterwards, so that the hash is not changed while it is
    // being walked.
    for (auto it = INI_Data.constBegin(); it != INI_Data.constEnd(); ++it) {
        if (it.key().startsWith(prefix))
            doomed.append(it.key());
    }
    for (const QString& entryKey : doomed)
        INI_Data.remove(entryKey);
}

void classINI_FILE::Clear()
{
    INI_Data.clear();
}

QString classINI_FILE::Real_Key(const QString& section, const QString& key)
{
    // For example, (" main ", "IP") gives "MAIN/ip".
    return section.toUpper().trimmed() + QLatin1Char('/') + key.toLower().trimmed();
}

QString classINI_FILE::Slash_Add_Trailing(const QString& text)
{
    return text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
}
