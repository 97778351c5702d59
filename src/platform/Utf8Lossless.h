#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// UTF-8 text that keeps bytes which are not UTF-8. Each such byte becomes a
// lone surrogate U+DC80..U+DCFF when decoded (which no valid UTF-8 can give)
// and turns back into the same byte when encoded, so a file edited by hand in
// another encoding passes through a load and a save unchanged.
namespace platform {

QString DecodeUtf8Lossless(QByteArrayView bytes);
QByteArray EncodeUtf8Lossless(QStringView text);

}  // namespace platform
