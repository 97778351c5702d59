#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace pelktest {

// Records message boxes and opened URLs instead of showing them, and gives
// each test a fresh agent data folder (BinPath) under a temporary root.
class AgentFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates conf/, log/, bin/ and copies the machine's rsync in as ./rsync.
    void PrepareDataFolder();
    QString dataDir() const;  // BinPath without its trailing "/"

    // Opens the main window as start-up does, then forgets what its first
    // opening told the user (no appliance parameters yet) and hides the
    // parameters window it showed, so that a test sees its own messages only.
    void OpenMainWindow();

    QStringList messages;  // texts of MsgBox, in order
    QStringList urls;      // URLs given to ShowURL, in order
    QTemporaryDir root;
};

// Reads a whole file as bytes (empty when missing).
QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);

}  // namespace pelktest
