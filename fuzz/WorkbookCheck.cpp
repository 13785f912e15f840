/*
 * Checks that a workbook survives a save and reopen. Inputs that do not open are ignored. For up
 * to eight sheets it records the values and formula flags of a 12 by 12 corner, then writes a row
 * below the last one. After that it packs and reopens the workbook and requires the same sheet
 * names, the new row as the last one, and an unchanged corner. Formula cells are the exception:
 * they must still hold formulas but read back empty.
 */
#include "fuzz/WorkbookCheck.h"

#include "fuzz/FuzzTarget.h"
#include "platform/Workbook.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

bool Same(const QVariant& a, const QVariant& b)
{
    // NaN never compares equal to itself, so two NaN doubles are treated as the same value here.
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double && std::isnan(a.toDouble()))
        return std::isnan(b.toDouble());
    return a == b;
}

}  // namespace

void CheckWorkbookRoundTrip(const QByteArray& bytes)
{
    QString error;
    auto book = Workbook::Read(bytes, &error);
    if (!book)
        return;
    const int sheets = std::min<int>(book->SheetNames().size(), 8);
    constexpr int kRows = 12, kColumns = 12;
    // What each cell of a corner of each sheet reads before the save, and whether it holds a formula
    // (whose stored result the save drops).
    std::vector<std::vector<QVariant>> corner(static_cast<std::size_t>(sheets));
    std::vector<std::vector<bool>> formulas(static_cast<std::size_t>(sheets));
    // A zero entry marks a sheet that was skipped, since real rows start at 1.
    std::vector<int> written(static_cast<std::size_t>(sheets), 0);
    for (int s = 0; s < sheets; ++s) {
        const int last = book->LastRow(s, &error);
        if (last < 0)
            continue;   // a sheet that cannot be read stays as it is
        FUZZ_CHECK(last <= Workbook::MaxRows);
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c) {
                corner[static_cast<std::size_t>(s)].push_back(book->Cell(s, r, c));
                formulas[static_cast<std::size_t>(s)].push_back(book->HasFormula(s, r, c));
            }
        // The row after the last one, clamped: last 5 gives row 6, while a sheet already at
        // MaxRows is written in its own last row.
        const int row = std::min(last + 1, Workbook::MaxRows);
        FUZZ_CHECK(book->SetCell(s, row, 1, QStringLiteral("neu")));
        FUZZ_CHECK(book->SetCell(s, row, Workbook::MaxColumns, 2.5));
        written[static_cast<std::size_t>(s)] = row;
    }
    const QByteArray packed = book->Pack(&error);
    FUZZ_CHECK_SAY(!packed.isEmpty(), error);
    auto again = Workbook::Read(packed, &error);
    FUZZ_CHECK_SAY(again, error);
    FUZZ_CHECK(again->SheetNames() == book->SheetNames());
    for (int s = 0; s < sheets; ++s) {
        const int row = written[static_cast<std::size_t>(s)];
        if (row == 0)
            continue;
        // The written cells must make exactly that row the sheet's last.
        FUZZ_CHECK(again->LastRow(s) == row);
        FUZZ_CHECK(again->Cell(s, row, 1) == QVariant(QStringLiteral("neu")));
        FUZZ_CHECK(again->Cell(s, row, Workbook::MaxColumns) == QVariant(2.5));
        std::size_t i = 0;
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c, ++i) {
                const bool formula = formulas[static_cast<std::size_t>(s)][i];
                // A formula cell's stored result is dropped by the save, so an empty value is
                // expected.
                const QVariant before = formula ? QVariant() : corner[static_cast<std::size_t>(s)][i];
                // When the new row falls inside the corner (e.g. last 3 gives row 4), column 1 of
                // that row now holds the written text.
                if (r == row && c == 1)
                    continue;
                const QString where = QStringLiteral("sheet %1 row %2 column %3").arg(s).arg(r).arg(c);
                FUZZ_CHECK_SAY(Same(again->Cell(s, r, c), before), where);
                FUZZ_CHECK_SAY(again->HasFormula(s, r, c) == formula, where);
            }
    }
}
