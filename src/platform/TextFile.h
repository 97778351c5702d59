#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// Windows-1252, the encoding of the job files. Encoding reports the first
// character that Windows-1252 cannot hold instead of dropping it.
struct Cp1252Result {
    QByteArray bytes;
    qsizetype badIndex = -1;  // position of the first character it cannot hold, or -1
    bool ok() const { return badIndex < 0; }
};
Cp1252Result EncodeCp1252(const QString& text);
QString DecodeCp1252(const QByteArray& bytes);

// Splits a text into lines ended by CR, LF or CR LF; a last line without an
// end counts when it is not empty.
QStringList SplitLines(const QString& text);

// Whether a value holds a control character (a line break, a tab, ...):
// such a value cannot stand as one line, or one value in a line, of a file.
bool HoldsControlCharacter(const QString& value);

// The lines of a Windows-1252 text file, or nothing when it cannot be opened
// for reading (missing, a folder, no permission).
std::optional<QStringList> ReadCp1252Lines(const QString& path);

// The bytes of a file, read with open, read and close alone (no stat: a
// listing reads thousands of small files in a row); nothing when it cannot
// be opened or read (missing, a folder, no permission).
std::optional<QByteArray> ReadWholeFile(const QString& path);

// Replaces the file at `path` with `bytes` in one piece: written beside it,
// then renamed over it, so that a crash never leaves half a file.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes);

// The name a file is written under beside it, before it replaces one that
// stands, is the file's own name and up to this many bytes more (".XXXXXX"):
// a name that fits the file system's limit by less is written once, then
// never again.
constexpr qsizetype kAtomicWriteNameExtraBytes = 7;

// Whether two paths name one and the same file (device and inode), as two
// names that differ in letter case do on a folder that ignores case; false
// when either is missing.
bool SameFile(const QString& a, const QString& b);

}  // namespace platform
