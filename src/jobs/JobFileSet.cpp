/*
 * Builds the text of a job's three files in conf/ and reads their parts back, for the editor's
 * save and load. A job name is what precedes the first ".", and each file path is the conf/
 * folder, the name and an ending. Settings text puts the time line first and ends every line with
 * a lone CR. Exclusion rows are stored escaped only when they hold a wildcard, and
 * ExclusionFolderOf undoes exactly that escaping.
 */
#include "jobs/JobFileSet.h"

#include <algorithm>

#include "platform/FileNameLimit.h"
#include "platform/TextFile.h"
#include "settings/Module1.h"

namespace jobs {

namespace {
const QChar kLineEnd = QLatin1Char('\r');

bool isWildcard(QChar c) { return c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('['); }

bool holdsWildcard(const QString& text) { return std::any_of(text.begin(), text.end(), isWildcard); }

// The two digits of a number from 0 to `last`; -1 for anything else.
int twoDigitNumber(const QString& text, int last)
{
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // Exactly two ASCII digits: "7" and non-ASCII digits fail here, although toInt alone would
    // accept them.
    if (text.size() != 2 || !digit(text.at(0)) || !digit(text.at(1)))
        return -1;
    const int n = text.toInt();
    return n <= last ? n : -1;
}
}  // namespace

QString JobNameOf(const QString& name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // "docs.v2" gives "docs", and ".x" gives an empty name.
    return dot < 0 ? name : name.left(dot);
}

QString ConfFolder() { return Module1::BinPath + QStringLiteral("conf/"); }

QString JobFilePath(const QString& jobName, const QString& ending)
{
    return ConfFolder() + jobName + ending;
}

std::optional<qsizetype> JobNameByteLimit()
{
    const struct {
        QString folder;
        QStringList endings;
    } places[] = {
        {ConfFolder(), {kSettingsEnding, kFolderListEnding, kExclusionListEnding}},
        // The run's log, and the copy of the exclusion list that rsync reads.
        {Module1::BinPath + QStringLiteral("log/"), {QStringLiteral(".doc"), kExclusionListEnding}},
    };
    std::optional<qsizetype> limit;
    for (const auto& place : places) {
        const std::optional<qsizetype> names = platform::FileNameByteLimit(place.folder);
        // A folder that reports no limit adds no bound; when neither does, the result is empty.
        if (!names)
            continue;
        qsizetype longestEnding = 0;
        for (const QString& ending : place.endings)
            longestEnding = std::max(longestEnding, platform::StoredNameBytes(ending));
        // For example, a 255-byte limit and a 4-byte longest ending such as ".doc" leave 251
        // bytes, less the extra bytes the atomic write's temporary name adds.
        const qsizetype here = *names - longestEnding - platform::kAtomicWriteNameExtraBytes;
        limit = limit ? std::min(*limit, here) : here;
    }
    return limit;
}

QString TimeDigitsOf(const QString& timeLine)
{
    // "ORARI=21:05" keeps "21:05" and yields "2105"; the editor reads the hour from the first two
    // characters and the minute from the last two.
    QString digits = timeLine.right(5);
    const qsizetype colon = digits.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        digits.remove(colon, 1);
    return digits;
}

QString SettingsText(const JobSettings& settings)
{
    QString text = QStringLiteral("ORARI=") + settings.hour + QLatin1Char(':') + settings.minute + kLineEnd;
    if (settings.weeklyArchive)
        text += QStringLiteral("WEEKD=1") + kLineEnd;
    for (std::size_t day = 0; day < kDayKeywords.size(); ++day) {
        if (settings.days[day])
            text += kDayKeywords[day] + kLineEnd;
    }
    if (settings.twoWay)
        text += QStringLiteral("TWOWA") + kLineEnd;
    text += QStringLiteral("EMAIL=") + settings.email + kLineEnd;
    return text;
}

QString ListText(const QStringList& rows)
{
    QString text;
    for (const QString& row : rows) {
        // Empty rows are dropped, so they never come back as blank list rows.
        if (!row.isEmpty())
            text += row + kLineEnd;
    }
    return text;
}

std::optional<int> TimeKeyOf(const QString& hour, const QString& minute)
{
    const int h = twoDigitNumber(hour, 23);
    const int m = twoDigitNumber(minute, 59);
    if (h < 0 || m < 0)
        return std::nullopt;
    // "21" and "05" give 2105; an hour of "24" gives -1, and so no key.
    return h * 100 + m;
}

QString ExclusionLineOf(const QString& folder)
{
    // Wildcard-free text is stored as is, and ExclusionFolderOf then returns it unchanged, so its
    // backslashes survive the round trip.
    if (!holdsWildcard(folder))
        return folder;
    QString line;
    line.reserve(folder.size() + 8);
    for (const QChar c : folder) {
        if (isWildcard(c) || c == QLatin1Char('\\'))
            line += QLatin1Char('\\');
        line += c;
    }
    return line;
}

QString ExclusionFolderOf(const QString& line)
{
    if (!holdsWildcard(line))
        return line;
    QString folder;
    folder.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (line.at(i) == QLatin1Char('\\') && i + 1 < line.size())
            ++i;
        folder += line.at(i);
    }
    return folder;
}

QString ExclusionListText(const QStringList& rows)
{
    QStringList lines;
    lines.reserve(rows.size());
    for (const QString& row : rows)
        lines.append(ExclusionLineOf(row));
    return ListText(lines);
}

}  // namespace jobs
