// What a save changes besides copying rows: the cells written (SetCell), where the changed markup of
// a sheet goes (splices), the tables that grow to take in rows written below them with their totals
// rows, and the formulas of a workbook (a scan for them, the rows they name, a full calculation asked
// for on opening).
#include "platform/Numbers.h"
#include "platform/Workbook.h"
#include "platform/WorkbookInternal.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace WorkbookDetail;

bool Workbook::SetCell(int sheet, int row, int column, const QVariant& value, QString* error)
{
    Private::Sheet* s = d->cellSheet(sheet, row, column, error);
    if (!s)
        return false;

    // What goes into the cell.
    Private::EditCell cell;
    cell.column = column;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        break;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        const double v = value.toDouble();
        if (!std::isfinite(v)) {
            SetError(error, QStringLiteral("a number cell cannot hold %1").arg(v));
            return false;
        }
        cell.kind = Private::Kind::Number;
        cell.payload = WriteCNumber(v);
        break;
    }
    case QMetaType::Bool:
        cell.kind = Private::Kind::Bool;
        cell.payload = value.toBool() ? "1" : "0";
        break;
    default: {
        const QString text = CellText(value.toString());
        if (!text.isEmpty()) {
            cell.kind = Private::Kind::Text;
            cell.payload = text.toUtf8();
        }
        break;
    }
    }

    auto it = s->edits.find(row);
    if (it == s->edits.end()) {
        const bool stored = std::binary_search(s->index.rows.begin(), s->index.rows.end(), row);
        if (cell.kind == Private::Kind::Empty && !stored)
            return true;   // nothing there, nothing to empty
        it = s->edits.emplace(row, std::vector<Private::EditCell>()).first;
    }
    std::vector<Private::EditCell>& cells = it->second;
    const auto at = std::lower_bound(cells.begin(), cells.end(), column,
                                     [](const Private::EditCell& c, int col) { return c.column < col; });
    if (at != cells.end() && at->column == column)
        *at = std::move(cell);
    else
        cells.insert(at, std::move(cell));
    return true;
}

// The dimension element of a changed sheet: the range of its cells as stored and as written (a
// stored cell emptied by a write may leave the range a little larger than the cells).
QByteArray Workbook::Private::dimensionTag(const Sheet& s) const
{
    const SheetIndex& x = s.index;
    int minRow = x.minRow, maxRow = x.maxRow, minCol = x.minColumn, maxCol = x.maxColumn;
    for (const auto& [row, cells] : s.edits) {
        for (const EditCell& c : cells) {
            if (c.kind == Kind::Empty)
                continue;
            minRow = minRow == 0 ? row : std::min(minRow, row);
            maxRow = std::max(maxRow, row);
            minCol = minCol == 0 ? c.column : std::min(minCol, c.column);
            maxCol = std::max(maxCol, c.column);
        }
    }
    const std::string ref = minRow == 0 ? std::string("A1")
        : (minRow == maxRow && minCol == maxCol) ? Reference(minCol, minRow)
        : Reference(minCol, minRow) + ":" + Reference(maxCol, maxRow);
    return "<" + QByteArray::fromStdString(x.dimName) + " ref=\"" + QByteArray::fromStdString(ref) + "\"/>";
}

namespace WorkbookDetail Q_DECL_HIDDEN {

QByteArray CellMarkup(const std::string& prefix, int row, const Workbook::Private::EditCell& c,
                      const QByteArray& keptAttributes, bool formatted)
{
    using Kind = Workbook::Private::Kind;
    const QByteArray p = QByteArray::fromStdString(prefix);
    QByteArray out = "<" + p + "c r=\"" + QByteArray::fromStdString(Reference(c.column, row)) + "\"" + keptAttributes;
    switch (c.kind) {
    case Kind::Empty:
        return formatted ? out + "/>" : QByteArray();
    case Kind::Number:
        return out + "><" + p + "v>" + c.payload + "</" + p + "v></" + p + "c>";
    case Kind::Bool:
        return out + " t=\"b\"><" + p + "v>" + c.payload + "</" + p + "v></" + p + "c>";
    case Kind::Text: {
        out += " t=\"inlineStr\"><" + p + "is><" + p + "t";
        if (c.payload.front() == ' ' || c.payload.back() == ' ')
            out += " xml:space=\"preserve\"";
        out += ">";
        AppendEscaped(out, c.payload);
        return out + "</" + p + "t></" + p + "is></" + p + "c>";
    }
    }
    return {};
}

}  // namespace WorkbookDetail

namespace {

QByteArray RowMarkup(const std::string& prefix, int row, const std::vector<Workbook::Private::EditCell>& cells)
{
    const QByteArray p = QByteArray::fromStdString(prefix);
    QByteArray out = "<" + p + "row" + RowNumberAttribute(row) + ">";
    for (const auto& c : cells)
        out += CellMarkup(prefix, row, c);
    return out + "</" + p + "row>";
}

qint64 EditBound(const std::vector<Workbook::Private::EditCell>& cells)
{
    qint64 bound = 64;
    for (const auto& c : cells)
        bound += 160 + 6 * static_cast<qint64>(c.payload.size());
    return bound;
}

}  // namespace

// Where a save changes a sheet's markup, in the order of the markup, and a bound of the size of
// what it writes.
std::vector<Workbook::Private::Splice> Workbook::Private::splices(const Sheet& s, qint64* bound) const
{
    const SheetIndex& x = s.index;
    std::vector<Splice> out;
    qint64 size = x.size + x.growth + 512;
    // A row written to, or holding a formula, is rewritten whole (with its number).
    auto rewritten = [&](int row) {
        if (s.edits.count(row) || s.totalsMoves.count(row))
            return true;
        const auto at = std::lower_bound(x.rows.begin(), x.rows.end(), row);
        return at != x.rows.end() && *at == row && (x.flags[static_cast<std::size_t>(at - x.rows.begin())] & Formula);
    };
    for (const Splice& r : x.renumbering)
        if (!(r.numbers && rewritten(r.numbers)))
            out.push_back(r);
    if (x.converted && x.declOffset >= 0) {
        std::string decl = x.declaration;
        const auto at = decl.find("encoding");
        if (at != std::string::npos) {
            const auto open = decl.find_first_of("\"'", at);
            const auto close = open == std::string::npos ? open : decl.find(decl[open], open + 1);
            if (close != std::string::npos)
                decl.replace(open + 1, close - open - 1, "UTF-8");
        }
        out.push_back({x.declOffset, x.declLength, QByteArray::fromStdString(decl), 0, 0});
    }
    if (x.dimOffset >= 0) {
        const QByteArray tag = dimensionTag(s);
        out.push_back({x.dimOffset, x.dimLength, tag, 0, 0});
        size += tag.size();
    }
    // Rows written: a stored row is rewritten where it stands, a new one goes before the first stored
    // row after it, or at the end of the rows.
    QByteArray pending;
    qint64 pendingAt = -1;
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        if (pendingAt >= 0) {
            out.push_back({pendingAt, 0, pending, 0, 0});
        } else {
            const QByteArray p = QByteArray::fromStdString(x.prefix);
            const QByteArray data = "<" + p + "sheetData>" + pending + "</" + p + "sheetData>";
            if (x.dataOffset >= 0)
                out.push_back({x.dataOffset, x.dataLength, data, 0, 0});   // an empty sheetData
            else
                out.push_back({x.dataInsert, 0, data, 0, 0});              // none at all
            size += data.size();
        }
        size += pending.size();
        pending.clear();
    };
    // The totals row a new row goes above: 0 for none.
    const auto totalsAbove = [&s](int row) {
        auto m = s.totalsMoves.lower_bound(row);
        if (m == s.totalsMoves.begin())
            return 0;
        --m;
        return row <= m->first + m->second ? m->first : 0;
    };
    for (const auto& [totalsRow, by] : s.totalsMoves) {
        const auto at = std::lower_bound(x.rows.begin(), x.rows.end(), totalsRow);
        out.push_back({x.offsets[static_cast<std::size_t>(at - x.rows.begin())], 0, {}, totalsRow, 0, false, totalsRow + by});
        size += 64 + 32 * static_cast<qint64>(x.maxColumn);   // its number and references made explicit
    }
    for (const auto& [row, cells] : s.edits) {
        if (const int totalsRow = totalsAbove(row)) {
            // Goes above the totals row, one row higher than written.
            const qint64 where = x.offsets[static_cast<std::size_t>(
                std::lower_bound(x.rows.begin(), x.rows.end(), totalsRow) - x.rows.begin())];
            if (where != pendingAt)
                flush();
            pendingAt = where;
            pending += RowMarkup(x.prefix, row - 1, cells);
            continue;
        }
        const auto at = std::lower_bound(x.rows.begin(), x.rows.end(), row);
        const std::size_t i = static_cast<std::size_t>(at - x.rows.begin());
        if (at != x.rows.end() && *at == row) {
            flush();
            out.push_back({x.offsets[i], 0, {}, row, 0});
            size += EditBound(cells);
            continue;
        }
        const qint64 where = at != x.rows.end() ? x.offsets[i] : x.dataEnd;
        if (where != pendingAt)
            flush();
        pendingAt = where;
        pending += RowMarkup(x.prefix, row, cells);
    }
    flush();
    // The rows holding formulas lose their stored results (rows written to are rewritten anyway).
    if (x.formulas)
        for (std::size_t i = 0; i < x.rows.size(); ++i)
            if ((x.flags[i] & Formula) && !s.edits.count(x.rows[i]) && !s.totalsMoves.count(x.rows[i])) {
                const uint32_t from = x.formulaFrom[i];
                out.push_back({x.offsets[i] + from, 0, {}, x.rows[i], 0, from > 0});
                size += 16;   // the row's number, made explicit
            }
    // In the order of the markup; at one offset, what is inserted before a row rewritten there.
    std::stable_sort(out.begin(), out.end(), [](const Splice& a, const Splice& b) {
        if (a.offset != b.offset)
            return a.offset < b.offset;
        return (a.mergeRow != 0) < (b.mergeRow != 0);
    });
    *bound = size;
    return out;
}

bool Workbook::Private::requestCalculation(std::map<std::string, QByteArray>& replaced)
{
    const QByteArray* bytes = structure(workbookPart, nullptr);
    pugi::xml_document doc;
    if (!bytes || !ParseXml(doc, *bytes))
        return false;
    pugi::xml_node root = doc.document_element();
    pugi::xml_node calc = Child(root, "calcPr");
    if (!calc) {
        // In its place among the workbook's elements: before the first of those that follow it.
        static const char* const kAfter[] = {"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr",
                                            "smartTagTypes", "webPublishing", "fileRecoveryPr",
                                            "webPublishObjects", "extLst"};
        pugi::xml_node before;
        for (pugi::xml_node n = root.first_child(); n && !before; n = n.next_sibling())
            for (const char* name : kAfter)
                if (IsNamed(n, name))
                    before = n;
        const std::string rootName = root.name();
        const auto colon = rootName.rfind(':');
        const std::string name = (colon == std::string::npos ? std::string() : rootName.substr(0, colon + 1)) + "calcPr";
        calc = before ? root.insert_child_before(name.c_str(), before) : root.append_child(name.c_str());
    }
    pugi::xml_attribute full = calc.attribute("fullCalcOnLoad");
    const std::string value = full.value();
    if (full && (value == "1" || value == "true"))
        return true;
    if (!full)
        full = calc.append_attribute("fullCalcOnLoad");
    full.set_value("1");
    replaced[workbookPart] = WriteXml(doc);
    return true;
}

int Workbook::Private::scanFormulas(Sheet& s)
{
    if (s.formulaScan >= -1)
        return s.formulaScan;
    const Entry* e = find(s.part);
    PartStream in;
    QString reason;
    if (!e || !openPart(*e, in, reason))
        return s.formulaScan = -1;
    // The last bytes of a chunk are scanned again with the next, so that no tag is cut in two.
    std::string buffer;
    bool found = false;
    for (;;) {
        const qint64 got = in.read(buffer, reason);
        if (got < 0)
            return s.formulaScan = -1;
        found = HoldsFormulaTag(buffer);
        if (found || got == 0)
            break;
        buffer.erase(0, buffer.size() > 64 ? buffer.size() - 64 : 0);
    }
    return s.formulaScan = found ? 1 : 0;
}

namespace {

// The cell references of a formula's text: each(qualifier, row) for every row an A1 reference or a
// row range names, outside text literals and structured references ("Ergebnisse[Count]"); the
// qualifier is the sheet part before "!" (empty for none). A column range names no row. A defined
// name that looks like a reference is taken for one.
template <typename F>
void ForReferencedRows(std::string_view f, F&& each)
{
    const auto word = [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$' || ch == '.' || ch == '\\'
            || static_cast<unsigned char>(ch) >= 0x80;
    };
    std::string qualifier;
    bool keep = false;   // the qualifier applies to the next token too (a range)
    for (std::size_t i = 0; i < f.size();) {
        const char ch = f[i];
        if (!keep)
            qualifier.clear();
        keep = false;
        if (ch == '"' || ch == '\'') {
            std::string quoted;
            std::size_t j = i + 1;
            for (; j < f.size(); ++j) {
                if (f[j] == ch) {
                    if (j + 1 < f.size() && f[j + 1] == ch) {
                        quoted += ch;
                        ++j;
                        continue;
                    }
                    break;
                }
                quoted += f[j];
            }
            i = j + 1;
            if (ch == '\'' && i < f.size() && f[i] == '!') {
                qualifier = quoted;
                keep = true;
                ++i;
            }
            continue;
        }
        if (ch == '[') {
            int depth = 0;
            for (; i < f.size(); ++i) {
                depth += f[i] == '[' ? 1 : f[i] == ']' ? -1 : 0;
                if (depth == 0)
                    break;
            }
            ++i;
            continue;
        }
        if (!word(ch)) {
            keep = ch == ':' && !qualifier.empty();
            ++i;
            continue;
        }
        const std::size_t from = i;
        while (i < f.size() && word(f[i]))
            ++i;
        const std::string_view w = f.substr(from, i - from);
        const char next = i < f.size() ? f[i] : '\0';
        if (next == '!') {
            qualifier.assign(w);
            keep = true;
            ++i;
            continue;
        }
        if (next == '(' || next == '[')
            continue;
        std::size_t k = 0;
        if (k < w.size() && w[k] == '$')
            ++k;
        const std::size_t letters = k;
        while (k < w.size() && std::isalpha(static_cast<unsigned char>(w[k])))
            ++k;
        if (k - letters > 3)
            continue;
        const bool rowOnly = k == letters;   // "12" or "$12" of a row range "12:14"
        if (!rowOnly && k < w.size() && w[k] == '$')
            ++k;
        const std::size_t digits = k;
        while (k < w.size() && std::isdigit(static_cast<unsigned char>(w[k])))
            ++k;
        if (k != w.size() || k == digits || (rowOnly && next != ':' && (from == 0 || f[from - 1] != ':')))
            continue;
        int row = 0;
        std::from_chars(w.data() + digits, w.data() + k, row);
        each(std::string_view(qualifier), row == 0 ? INT_MAX : row);
        keep = next == ':';
    }
}

// Whether a formula of a sheet names a row at or below that row of the table's sheet: unqualified
// references of the table's own sheet, and every reference whose qualifier holds the sheet's name.
bool RefersToRowsFrom(std::string_view formula, bool sameSheet, const QString& sheetName, int row)
{
    bool found = false;
    ForReferencedRows(formula, [&](std::string_view qualifier, int r) {
        if (r < row || found)
            return;
        found = qualifier.empty() ? sameSheet
                                  : QString::fromUtf8(qualifier.data(), static_cast<qsizetype>(qualifier.size()))
                                        .contains(sheetName, Qt::CaseInsensitive);
    });
    return found;
}

}  // namespace

// Whether a formula of the sheet names a row at or below that row of the table's sheet (see
// RefersToRowsFrom): 1 yes, 0 no, -1 the sheet cannot be read (reason set).
int Workbook::Private::formulaRefersFrom(Sheet& s, bool sameSheet, const QString& sheetName, int row, QString& reason)
{
    if (scanFormulas(s) == 0)
        return 0;
    const Entry* e = find(s.part);
    PartStream in;
    if (!e || !openPart(*e, in, reason))
        return -1;
    Cursor c(in);
    Token t;
    std::string formula;
    int inFormula = 0;
    // The rows a shared formula reaches below the cell that holds its text: each of them names rows
    // that far further down.
    int span = 0;
    for (;;) {
        if (!NextToken(c, t, reason))
            return -1;
        if (t.kind == Tok::End)
            return 0;
        if (t.kind == Tok::Start && !t.selfClosing && Is(t.local, "f")) {
            inFormula = 1;
            formula.clear();
            bool shared = false;
            std::string_view ref;
            ForAttributes(t, [&](std::string_view n, std::string_view v) {
                if (Is(n, "t"))
                    shared = Is(v, "shared");
                else if (Is(n, "ref"))
                    ref = v;
            });
            span = 0;
            if (const std::size_t colon = ref.find(':'); shared && colon != std::string_view::npos) {
                int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
                if (ParseReference(ref.substr(0, colon), c1, r1) && ParseReference(ref.substr(colon + 1), c2, r2))
                    span = std::max(0, r2 - r1);
            }
        } else if (inFormula && (t.kind == Tok::Text || t.kind == Tok::Other)) {
            if (!AppendFormulaText(formula, t))
                return 1;   // too long to tell: taken as naming such a row
        } else if (inFormula && t.kind == Tok::Close) {
            inFormula = 0;
            if (RefersToRowsFrom(formula, sameSheet, sheetName, row - span))
                return 1;
        }
    }
}

// A table grows by the rows written directly below it that hold something in its columns. A table
// ending in a totals row takes them above that row instead: the totals row moves down below them,
// its formulas still over the whole table. That move is made only where it changes nothing else:
// the totals row holds nothing outside the table's columns, no formula with a reference of its own
// (a range of rows would not grow), no shared formula; the rows written are new; no merged range
// reaches those rows; and no formula or defined name of the workbook names a row from the totals
// row on. Otherwise the save is refused, naming the table.
bool Workbook::Private::growTables(Sheet& s, std::map<std::string, QByteArray>& replaced, QString* error)
{
    s.totalsMoves.clear();
    bool ok = true;
    const QByteArray* rels = structure(RelsPart(s.part), nullptr);
    if (!rels)
        return true;
    for (const auto& [id, rel] : ReadRelations(*rels, s.part, &ok)) {
        if (!ok || !EndsWith(rel.type.c_str(), "/table"))
            continue;
        const QByteArray* bytes = structure(rel.target, nullptr);
        pugi::xml_document doc;
        if (!bytes || !ParseXml(doc, *bytes))
            continue;
        pugi::xml_node table = doc.document_element();
        pugi::xml_attribute ref = table.attribute("ref");
        const std::string range = ref.value();
        const auto colon = range.find(':');
        int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
        if (!ref || colon == std::string::npos || !ParseReference(std::string_view(range).substr(0, colon), c1, r1)
            || !ParseReference(std::string_view(range).substr(colon + 1), c2, r2))
            continue;
        const int totals = std::max(0, table.attribute("totalsRowCount").as_int());
        int last = r2;
        for (auto row = s.edits.upper_bound(last); row != s.edits.end() && row->first == last + 1; ++row) {
            const bool inside = std::any_of(row->second.begin(), row->second.end(), [c1, c2](const EditCell& c) {
                return c.kind != Kind::Empty && c.column >= c1 && c.column <= c2;
            });
            if (!inside)
                break;
            ++last;
        }
        if (last == r2 || last > Workbook::MaxRows)
            continue;
        if (totals > 0) {
            const QString name = QString::fromUtf8(table.attribute("displayName").value()).isEmpty()
                ? QString::fromUtf8(table.attribute("name").value())
                : QString::fromUtf8(table.attribute("displayName").value());
            QString why;
            if (!totalsMovable(s, r2, totals, c1, c2, last, why)) {
                totalsTable = name;
                SetError(error, QStringLiteral("the table \"%1\" ends in a totals row that cannot be moved below the "
                                               "rows written: %2")
                                    .arg(name, why));
                return false;
            }
            s.totalsMoves[r2] = last - r2;
        }
        const std::string grown = Reference(c1, r1) + ":" + Reference(c2, last);
        ref.set_value(grown.c_str());
        if (pugi::xml_node filter = Child(table, "autoFilter")) {
            // The filter range ends at the table's last row, or above its totals row.
            pugi::xml_attribute filterRef = filter.attribute("ref");
            const std::string old = filterRef.value();
            const auto at = old.find(':');
            int fc1 = 0, fr1 = 0, fc2 = 0, fr2 = 0;
            if (at != std::string::npos && ParseReference(std::string_view(old).substr(0, at), fc1, fr1)
                && ParseReference(std::string_view(old).substr(at + 1), fc2, fr2) && (fr2 == r2 || fr2 == r2 - totals))
                filterRef.set_value((Reference(fc1, fr1) + ":" + Reference(fc2, fr2 + last - r2)).c_str());
        }
        replaced[rel.target] = WriteXml(doc);
    }
    return true;
}

bool Workbook::Private::totalsMovable(Sheet& s, int lastRow, int totals, int c1, int c2, int written, QString& why)
{
    if (totals != 1) {
        why = QStringLiteral("it has more than one totals row");
        return false;
    }
    const SheetIndex& x = s.index;
    if (s.edits.count(lastRow)) {
        why = QStringLiteral("the totals row is written to");
        return false;
    }
    if (!std::binary_search(x.rows.begin(), x.rows.end(), lastRow)) {
        why = QStringLiteral("its totals row is empty");
        return false;
    }
    for (int row = lastRow + 1; row <= written; ++row)
        if (std::binary_search(x.rows.begin(), x.rows.end(), row)) {
            why = QStringLiteral("row %1 below it is not empty").arg(row);
            return false;
        }
    for (const auto& m : x.merges)
        if (m.firstRow <= written && m.lastRow >= lastRow) {
            why = QStringLiteral("a merged range reaches its totals row");
            return false;
        }
    QString reason;
    if (const std::vector<StoredCell>* cells = storedRow(s, lastRow, &reason)) {
        for (const StoredCell& c : *cells) {
            if (c.column < c1 || c.column > c2) {
                why = QStringLiteral("cell %1 beside its totals row would have to move").arg(QString::fromStdString(Reference(c.column, lastRow)));
                return false;
            }
            bool refers = false;
            ForReferencedRows(c.formulaText, [&refers](std::string_view, int) { refers = true; });
            if (c.formulaRange || refers) {
                why = QStringLiteral("the formula of cell %1 of its totals row names cells, not the table's columns")
                          .arg(QString::fromStdString(Reference(c.column, lastRow)));
                return false;
            }
        }
    } else if (!reason.isEmpty()) {
        why = reason;
        return false;
    }
    // No formula and no defined name may name the cells that move.
    const int self = static_cast<int>(&s - sheets.data());
    for (int i = 0; i < static_cast<int>(sheets.size()); ++i) {
        Sheet& other = sheets[static_cast<std::size_t>(i)];
        reason.clear();
        const int refers = formulaRefersFrom(other, i == self, s.name, lastRow, reason);
        if (refers != 0) {
            why = refers > 0 ? QStringLiteral("a formula of the sheet \"%1\" names a cell from its totals row on").arg(other.name)
                             : QStringLiteral("the sheet \"%1\" cannot be read: %2").arg(other.name, reason);
            return false;
        }
    }
    pugi::xml_document book;
    if (const QByteArray* bytes = structure(workbookPart, nullptr); bytes && ParseXml(book, *bytes)) {
        if (pugi::xml_node names = Child(book.document_element(), "definedNames"))
            for (pugi::xml_node n = names.first_child(); n; n = n.next_sibling())
                if (RefersToRowsFrom(n.text().get(), false, s.name, lastRow)) {
                    why = QStringLiteral("the defined name \"%1\" names a cell from its totals row on")
                              .arg(QString::fromUtf8(n.attribute("name").value()));
                    return false;
                }
    }
    return true;
}
