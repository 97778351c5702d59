#include <gtest/gtest.h>

#include <vector>

#include "settings/Module1.h"

namespace {

using Table = Module1::ScheduleTable;

QString nameOf(int n) { return QStringLiteral("Job%1.conf").arg(n); }

// Far more names than a 16-bit slot can tell apart: each goes to one cell,
// and the cells are written over round after round, as a rebuild of that
// many jobs does. Every cell must read the last name stored in it.
TEST(ScheduleTable, EveryCellNamesItsLastJobPastSixtyFiveThousandNames)
{
    constexpr int kNames = 70000;
    Table table;
    std::vector<int> last(Table::kWeekdays * Table::kTimeKeys, -1);
    for (int n = 0; n < kNames; ++n) {
        const int weekday = 1 + n % 7;
        const int timeKey = (n / 7) % Table::kTimeKeys;
        table.SetCell(weekday, timeKey, nameOf(n));
        last[weekday * Table::kTimeKeys + timeKey] = n;
    }
    // A name stored before keeps its own slot when it comes again.
    table.SetCell(3, 1200, nameOf(5));
    last[3 * Table::kTimeKeys + 1200] = 5;

    int wrong = 0;
    QString firstWrong;
    for (int weekday = 0; weekday < Table::kWeekdays; ++weekday) {
        for (int timeKey = 0; timeKey < Table::kTimeKeys; ++timeKey) {
            const int n = last[weekday * Table::kTimeKeys + timeKey];
            const QString expected = n < 0 ? QString() : nameOf(n);
            const QString cell = table.Cell(weekday, timeKey);
            if (cell != expected && wrong++ == 0)
                firstWrong = QStringLiteral("(%1, %2) reads \"%3\", not \"%4\"")
                                 .arg(weekday).arg(timeKey).arg(cell, expected);
        }
    }
    EXPECT_EQ(wrong, 0) << "first: " << firstWrong.toStdString();

    table.Clear();
    EXPECT_TRUE(table.Cell(3, 1200).isEmpty());
    table.SetCell(3, 1200, nameOf(kNames));
    EXPECT_EQ(table.Cell(3, 1200), nameOf(kNames));
    EXPECT_TRUE(table.Cell(1, 0).isEmpty());
}

}  // namespace
