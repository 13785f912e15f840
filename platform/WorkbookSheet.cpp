// The walk through a sheet's markup: the index of its rows (where each starts, what it holds, where a
// save changes the markup) and the cells of a stored row, read when they are asked for.
#include "platform/WorkbookInternal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace WorkbookDetail;

namespace {

bool LeadingSheetElement(std::string_view local)
{
    return Is(local, "sheetPr") || Is(local, "dimension") || Is(local, "sheetViews") || Is(local, "sheetFormatPr")
        || Is(local, "cols");
}

}  // namespace

// Walks a sheet's markup once, checking that its rows and cells stay within the sheet's limits and
// in order, and notes its rows, what they hold and where a save changes the markup. A row that carries
// no number, no attribute and no cell is left out (it only moves the number of the next row on),
// so that a part of millions of such rows costs no more than its bytes.
bool Workbook::Private::indexSheet(Sheet& s, QString& reason)
{
    const Entry* e = find(s.part);
    PartStream in;
    if (!e || !openPart(*e, in, reason))
        return false;
    Cursor c(in);
    SheetIndex& x = s.index;
    x = SheetIndex();
    OpenElements open;
    auto fail = [&reason](const QString& why) {
        reason = why;
        return false;
    };
    const QString broken = QStringLiteral("the markup is broken");
    bool closedRoot = false, dataSeen = false, inData = false, dimOpen = false, first = true;
    int row = 0, lastKept = 0;
    // The row being walked.
    bool inRow = false, rowPending = false, rowKept = false;
    qint64 rowOffset = 0, rowNameEnd = 0;
    int column = 0;
    uint8_t rowFlags = 0;
    // The run of empty rows being left out.
    qint64 dropStart = -1, dropEnd = -1;
    auto flushDrop = [&] {
        if (dropStart >= 0)
            x.renumbering.push_back({dropStart, dropEnd - dropStart, {}, 0, 0});
        dropStart = -1;
    };
    auto drop = [&](qint64 from, qint64 to) {
        if (dropStart < 0)
            dropStart = from;
        dropEnd = to;
    };
    auto keepRow = [&](bool numbered) {
        flushDrop();
        if (!numbered && row != lastKept + 1) {
            // Rows left out before it: it gets its number.
            const QByteArray number = RowNumberAttribute(row);
            x.renumbering.push_back({rowNameEnd, 0, number, 0, row});
            x.growth += number.size();
        }
        x.rows.push_back(row);
        x.offsets.push_back(rowOffset);
        x.flags.push_back(0);
        x.formulaFrom.push_back(0);
        x.valueColumn.push_back(0);
        x.unknownColumn.push_back(0);
        lastKept = row;
        rowKept = true;
    };
    int rowValue = 0, rowUnknown = 0;   // the row's first cells holding something, or unknown
    // Where a rewrite of the row may start (see SheetIndex::formulaFrom): whether its start tag is
    // as a rewrite writes it, whether the cells so far (the one being read included) carry their
    // references, and the start of the cell being read and of the row's first formula cell.
    bool rowTagPlain = false, cellsPlain = false;
    qint64 cellOffset = 0, formulaAt = -1;
    std::string rowTag;
    auto endRow = [&](qint64 end) {
        if (rowKept) {
            if ((rowFlags & Formula) && formulaAt > rowOffset && formulaAt - rowOffset <= qint64(UINT32_MAX))
                x.formulaFrom.back() = static_cast<uint32_t>(formulaAt - rowOffset);
            x.flags.back() |= rowFlags;
            x.valueColumn.back() = static_cast<uint16_t>(rowValue);
            x.unknownColumn.back() = static_cast<uint16_t>(rowUnknown);
        }
        else
            drop(rowOffset, end);
        inRow = rowPending = rowKept = false;
    };
    CellReader cell;
    bool inCell = false;
    QString why;   // why a cell's value cannot be told (noted in the row's flags)
    auto endCell = [&]() -> bool {
        inCell = false;
        const StoredCell& sc = cell.cell();
        if (sc.formula) {
            if (!(rowFlags & Formula))
                formulaAt = rowTagPlain && cellsPlain ? cellOffset : rowOffset;
            rowFlags |= Formula;
            x.formulas = true;
        }
        if (!(rowFlags & HasValue)) {
            const int has = storedHasValue(sc, why);
            if (has > 0) {
                rowFlags = static_cast<uint8_t>((rowFlags | HasValue) & ~ValueUnknown);
                rowValue = sc.column;
            } else if (has < 0) {
                rowFlags |= ValueUnknown;
                if (!rowUnknown)
                    rowUnknown = sc.column;
            }
        }
        return true;
    };

    Token t;
    for (;;) {
        if (inData && !inRow && open.depth() == 2) {
            // A run of bare empty rows ("<row/>"), the bulk of such parts, counted without the
            // general walk.
            while (c.fill(6) && std::memcmp(c.here(), "<row/>", 6) == 0) {
                if (row == INT_MAX)
                    return fail(QStringLiteral("rows run past row %1").arg(Workbook::MaxRows));
                ++row;
                const qint64 at = c.offset();
                c.advance(6);
                drop(at, c.offset());
            }
        }
        if (!NextToken(c, t, reason))
            return false;
        if (t.kind == Tok::End)
            break;
        const int level = open.depth();
        if (t.kind == Tok::Other) {
            if (first && std::string_view(t.p, t.len).substr(0, 6) == "<?xml ") {
                x.declOffset = t.offset;
                x.declLength = static_cast<qint64>(t.len);
                x.declaration.assign(t.p, t.len);
            }
            first = false;
            if (inCell && !cell.feed(t, reason))
                return false;
            continue;
        }
        first = false;
        if (t.kind == Tok::Text) {
            if (inCell && !cell.feed(t, reason))
                return false;
            continue;
        }
        if (t.kind == Tok::Close) {
            if (!open.pop(t, reason))
                return false;
            const int now = open.depth();
            if (inCell) {
                if (now == 3)
                    endCell();
                else if (!cell.feed(t, reason))
                    return false;
            } else if (inRow && now == 2) {
                endRow(c.offset());
            } else if (inData && now == 1) {
                flushDrop();
                inData = false;
                x.dataEnd = t.offset;
            } else if (dimOpen && now == 1) {
                dimOpen = false;
                x.dimLength = c.offset() - x.dimOffset;
            } else if (now == 0) {
                closedRoot = true;
                if (!dataSeen && x.dataInsert < 0)
                    x.dataInsert = t.offset;
            }
            continue;
        }
        // A start tag.
        if (closedRoot)
            return fail(broken);
        if (inCell) {
            if (!ForAttributes(t, [](std::string_view, std::string_view) {}))
                return fail(broken);
            if (!t.selfClosing && !open.push(t, reason))
                return false;
            if (!cell.feed(t, reason))
                return false;
            continue;
        }
        std::string_view r, mergeRef;
        bool hasR = false;
        std::string_view type;
        int attributes = 0;
        if (!ForAttributes(t, [&](std::string_view n, std::string_view v) {
                ++attributes;
                if (Is(n, "r")) {
                    r = v;
                    hasR = true;
                } else if (Is(n, "t")) {
                    type = v;
                } else if (Is(n, "ref")) {
                    mergeRef = v;
                }
            }))
            return fail(broken);
        if (level == 0) {
            if (t.selfClosing)
                return fail(QStringLiteral("the worksheet is empty"));
            x.prefix = PrefixOf(t.name);
        } else if (level == 1) {
            if (Is(t.local, "sheetData")) {
                if (dataSeen)
                    return fail(QStringLiteral("the sheet holds two sheetData elements"));
                dataSeen = true;
                x.dataOffset = t.offset;
                x.prefix = PrefixOf(t.name);
                if (t.selfClosing)
                    x.dataLength = static_cast<qint64>(t.len);
                else
                    inData = true;
            } else {
                if (Is(t.local, "dimension") && x.dimOffset < 0) {
                    x.dimOffset = t.offset;
                    x.dimName.assign(t.name);
                    x.dimLength = static_cast<qint64>(t.len);
                    dimOpen = !t.selfClosing;
                }
                if (!dataSeen && x.dataInsert < 0 && !LeadingSheetElement(t.local))
                    x.dataInsert = t.offset;
            }
        } else if (level == 2 && !inData && Is(t.local, "mergeCell") && !mergeRef.empty()) {
            // A range merged over rows: the rows below its first cell are covered by it.
            const auto colon = mergeRef.find(':');
            int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
            if (colon != std::string_view::npos && ParseReference(mergeRef.substr(0, colon), c1, r1)
                && ParseReference(mergeRef.substr(colon + 1), c2, r2) && r2 > r1 && r2 <= Workbook::MaxRows
                && c1 <= c2 && c2 <= Workbook::MaxColumns)
                x.merges.push_back({r1, r2, c1, -1});
        } else if (level == 2 && inData && Is(t.local, "row")) {
            column = 0;
            rowFlags = 0;
            rowValue = rowUnknown = 0;
            rowTagPlain = false;
            cellsPlain = true;
            formulaAt = -1;
            rowOffset = t.offset;
            rowNameEnd = t.offset + 1 + static_cast<qint64>(t.name.size());
            if (hasR) {
                int number = 0;
                std::size_t i = 0;
                for (; i < r.size() && r[i] >= '0' && r[i] <= '9' && number <= Workbook::MaxRows; ++i)
                    number = number * 10 + (r[i] - '0');
                if (i != r.size() || r.empty() || number <= row || number > Workbook::MaxRows)
                    return fail(QStringLiteral("rows are out of order or past row %1").arg(Workbook::MaxRows));
                row = number;
                keepRow(true);
                // The start tag as a rewrite writes it (its number first, then its other attributes).
                if (!t.selfClosing && t.name.size() == x.prefix.size() + 3 && t.name.substr(0, x.prefix.size()) == x.prefix) {
                    rowTag.assign("<").append(t.name).append(RowNumberAttribute(row).constData());
                    ForAttributes(t, [&rowTag](std::string_view n, std::string_view v) {
                        if (!Is(n, "r"))
                            rowTag.append(" ").append(n).append("=").append(v.data() - 1, v.size() + 2);
                    });
                    rowTag += '>';
                    rowTagPlain = rowTag == std::string_view(t.p, t.len);
                }
            } else {
                if (row == INT_MAX)
                    return fail(QStringLiteral("rows run past row %1").arg(Workbook::MaxRows));
                ++row;
                const bool bare = attributes == 0;
                if (!bare && row > Workbook::MaxRows)
                    return fail(QStringLiteral("rows run past row %1").arg(Workbook::MaxRows));
                if (bare)
                    rowPending = true;   // kept only when a cell follows
                else
                    keepRow(false);
            }
            inRow = true;
            if (t.selfClosing) {
                endRow(c.offset());
                continue;
            }
        } else if (level == 3 && inRow) {
            if (rowPending) {
                // The row holds something after all: it stays, with its number.
                rowPending = false;
                if (row > Workbook::MaxRows)
                    return fail(QStringLiteral("rows run past row %1").arg(Workbook::MaxRows));
                keepRow(false);
            }
            if (Is(t.local, "c")) {
                int col = column + 1;
                if (hasR) {
                    int cellRow = 0;
                    if (!ParseReference(r, col, cellRow) || cellRow != row)
                        return fail(QStringLiteral("a cell reference is invalid"));
                } else {
                    x.growth += 16;   // a reference it gets when its row is rewritten
                }
                if (col <= column || col > Workbook::MaxColumns)
                    return fail(QStringLiteral("cells are out of order or past column XFD"));
                column = col;
                cellOffset = t.offset;
                cellsPlain = cellsPlain && hasR;
                if (x.minRow == 0)
                    x.minRow = row;
                x.maxRow = row;
                if (x.minColumn == 0 || col < x.minColumn)
                    x.minColumn = col;
                x.maxColumn = std::max(x.maxColumn, col);
                if (!t.selfClosing) {
                    // Once the row is known to hold a value, its further cells are only checked.
                    cell.start(type, col, rowFlags & HasValue ? CellReader::None : CellReader::Beginnings);
                    if (t.name.size() == 1 && QuickCell(c, cell, reason)) {
                        // The whole cell in one of the two forms writers use.
                        if (!reason.isEmpty())
                            return false;
                        endCell();
                        continue;
                    }
                    inCell = true;
                }
            }
        }
        if (!t.selfClosing && !open.push(t, reason))
            return false;
    }
    if (open.depth() != 0 || !closedRoot)
        return fail(QStringLiteral("the markup is not complete"));
    x.size = c.offset();
    x.converted = in.converted();
    std::stable_sort(x.merges.begin(), x.merges.end(),
                     [](const SheetIndex::Merge& a, const SheetIndex::Merge& b) { return a.firstRow < b.firstRow; });
    for (const SheetIndex::Merge& m : x.merges)
        x.mergeReach.push_back(std::max(x.mergeReach.empty() ? 0 : x.mergeReach.back(), m.lastRow));
    return true;
}

// The cells of a stored row, read from the part with the rows after it (a window of rows kept for
// the next questions); null and the reason in error when they cannot be read.
const std::vector<StoredCell>* Workbook::Private::storedRow(Sheet& s, int row, QString* error)
{
    if (const auto hit = s.rowCache.find(row); hit != s.rowCache.end())
        return &hit->second;
    const SheetIndex& x = s.index;
    const auto at = std::lower_bound(x.rows.begin(), x.rows.end(), row);
    if (at == x.rows.end() || *at != row)
        return nullptr;
    s.rowCache.clear();
    QString reason;
    const Entry* e = find(s.part);
    PartStream in;
    if (!e || !openPart(*e, in, reason)) {
        SetError(error, reason);
        return nullptr;
    }
    Cursor c(in);
    std::size_t kept = 0;
    for (std::size_t i = static_cast<std::size_t>(at - x.rows.begin());
         i < x.rows.size() && s.rowCache.size() < 256 && kept < 4 * kMegabyte; ++i) {
        if (!c.skipTo(x.offsets[i])) {
            SetError(error, c.failed() ? c.error() : QStringLiteral("the sheet \"%1\" changed").arg(s.name));
            s.rowCache.clear();
            return nullptr;
        }
        std::vector<StoredCell>& cells = s.rowCache[x.rows[i]];
        Token t;
        int depth = 0, column = 0;
        bool inCell = false;
        CellReader cell;
        do {
            if (!NextToken(c, t, reason) || t.kind == Tok::End) {
                SetError(error, reason.isEmpty() ? QStringLiteral("the sheet \"%1\" changed").arg(s.name) : reason);
                s.rowCache.clear();
                return nullptr;
            }
            if (t.kind == Tok::Start) {
                if (depth == 1 && Is(t.local, "c")) {
                    std::string ref, type;
                    ForAttributes(t, [&](std::string_view n, std::string_view v) {
                        if (Is(n, "r"))
                            ref.assign(v);
                        else if (Is(n, "t"))
                            type.assign(v);
                    });
                    int col = column + 1, r = 0;
                    if (!ref.empty())
                        ParseReference(ref.c_str(), col, r);
                    column = col;
                    cell.start(type, col, CellReader::Whole);
                    if (t.selfClosing)
                        cells.push_back(cell.cell());
                    else
                        inCell = true;
                } else if (inCell) {
                    cell.feed(t, reason);
                }
                if (!t.selfClosing)
                    ++depth;
            } else if (t.kind == Tok::Close) {
                --depth;
                if (inCell && depth == 1) {
                    inCell = false;
                    cells.push_back(cell.cell());
                    kept += cell.cell().text.size() + cell.cell().value.size() + cell.cell().formulaText.size() + 64;
                } else if (inCell) {
                    cell.feed(t, reason);
                }
            } else if (inCell) {
                cell.feed(t, reason);
            }
        } while (depth > 0);
    }
    return &s.rowCache[row];
}
