// The parameters window's text looks under a desktop theme of its own: the
// design's black labels and black-on-white fields, sizes in points.
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "settings/FrmPref.h"

namespace {

// Colours as "#rrggbb", so that a failure reads as colours.
std::string Name(const QColor& color) { return color.name().toStdString(); }

class FrmPrefLook : public pelktest::AgentFixture {
protected:
    void SetUp() override
    {
        AgentFixture::SetUp();
        saved = QApplication::palette();
        // A dark theme: light text on dark windows and fields.
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
        dark.setColor(QPalette::Base, QColor(0x10, 0x10, 0x10));
        dark.setColor(QPalette::Text, QColor(0xDD, 0xDD, 0xDD));
        dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
        dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
        QApplication::setPalette(dark);
    }

    void TearDown() override
    {
        AgentFixture::TearDown();
        QApplication::setPalette(saved);
    }

    QPalette saved;
};

TEST_F(FrmPrefLook, BlackLabelsAndBlackOnWhiteFieldsUnderADarkTheme)
{
    class FrmPref* pref = FrmPref();
    pref->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pref, 5000));

    for (QLabel* label : {pref->StaticText1(), pref->StaticText2(), pref->StaticText3()})
        EXPECT_EQ(Name(label->palette().color(QPalette::WindowText)), "#000000") << label->objectName().toStdString();
    for (QLineEdit* field : {pref->TxtIP(), pref->TxtUser(), pref->TxtPassword()}) {
        const std::string name = field->objectName().toStdString();
        EXPECT_EQ(Name(field->palette().color(QPalette::Text)), "#000000") << name;
        EXPECT_EQ(Name(field->palette().color(QPalette::Base)), "#ffffff") << name;
        // What is drawn, not only what is asked for: the field's inside is white.
        const QImage drawn = field->grab().toImage();
        EXPECT_EQ(Name(drawn.pixelColor(drawn.width() - 6, drawn.height() / 2)), "#ffffff") << name;
    }
}

TEST_F(FrmPrefLook, TextSizeIsTwelvePoints)
{
    class FrmPref* pref = FrmPref();
    for (QWidget* control : std::initializer_list<QWidget*>{pref->StaticText1(), pref->StaticText2(),
                                                             pref->StaticText3(), pref->TxtIP(), pref->TxtUser(),
                                                             pref->TxtPassword(), pref->CmdSave()}) {
        EXPECT_EQ(control->font().pointSize(), 12) << control->objectName().toStdString();
        EXPECT_EQ(control->font().pixelSize(), -1) << control->objectName().toStdString();
    }
}

}  // namespace
