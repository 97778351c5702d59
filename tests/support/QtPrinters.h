#pragma once
// Failed comparisons show Qt's strings and byte arrays as text, not as the
// bytes of their objects. Built into every test file by the build (a forced
// include), so that each file prints these types the same way.
#include <QByteArray>
#include <QChar>
#include <QString>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

// In Qt's namespace (the global one), where GoogleTest looks for them.
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << ::testing::PrintToString(bytes.toStdString());
}

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << ::testing::PrintToString(text.toStdString());
}

inline void PrintTo(QChar c, std::ostream* out)
{
    *out << ::testing::PrintToString(QString(c).toStdString());
}
