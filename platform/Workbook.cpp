// The workbook layer's index and reading: the parts of the archive and the limits on what is unpacked,
// the structure parts (workbook, relationships, content types), the shared strings, and the public
// calls that open, read and create a workbook. A sheet's markup is walked in WorkbookSheet.cpp, cells
// are written in WorkbookEdit.cpp, and a save is packed and written in WorkbookSave.cpp.
#include "platform/Workbook.h"
#include "platform/WorkbookInternal.h"

#include "platform/Numbers.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace WorkbookDetail;

namespace {

// Limits on what the layer unpacks. A workbook comes from outside, but the limits guard only against
// what no real workbook holds: a sheet is never held whole (it streams through, see below), so its
// size costs time and never memory. A part the layer never reads is never unpacked: a save copies it
// from the old file as it is stored there.
constexpr qint64 kMaxStructurePart = 16 * kMegabyte;          // workbook, relationships, content types
// The declared size of each worksheet is checked against this limit in checkDeclared when the
// workbook is read. A sheet is streamed through PartStream rather than passed to unpack, so this
// limit never sizes a buffer.
constexpr qint64 kMaxSheetPart = 64 * 1024 * kMegabyte;       // a worksheet: far past a million result rows
constexpr qint64 kMaxSharedStringsPart = 16 * 1024 * kMegabyte;
// With 1L << 27 (134,217,728), walkShared refuses the part as soon as the index of an si element
// reaches that count.
constexpr long kMaxSharedStrings = 1L << 27;                  // shared strings counted
// A part above kDenseFrom that unpacks to more than kMaxDensity times its stored size is a zip bomb:
// markup that real workbooks hold packs far less densely.
constexpr qint64 kDenseFrom = 256 * kMegabyte;
// The density rule is checked as size / kMaxDensity > stored. For example, a part that declares
// 1,024 MB but stores 5 MB gives about 10 MB, which is more than 5 MB, so it is refused. The same
// part storing 20 MB passes.
constexpr qint64 kMaxDensity = 100;

// strtol with base 10 returns 0 for text that holds no number and reads only the leading digits.
// Negative or out-of-range indexes that come out of this are treated as empty strings by
// sharedIsEmpty.
long SharedIndex(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 10);
}

// The folder part of a part name, with its trailing "/" ("xl/workbook.xml" -> "xl/").
std::string Folder(const std::string& part)
{
    // A name without a slash has no folder, so relationships of a part at the package root resolve
    // against the empty string.
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target resolved against the folder of its source part, "." and ".." removed.
std::string ResolveTarget(const std::string& folder, const std::string& target)
{
    // A target starting with "/" is taken from the package root; any other target is taken
    // relative to the folder. For example, folder "xl/" with target "../docProps/app.xml" gives
    // the pieces xl, .., docProps, app.xml. The ".." pops "xl", so the result is
    // "docProps/app.xml". A ".." at the root is dropped, so the result never climbs above the
    // package.
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The loop runs while start <= size so that the piece after the last slash is still read.
    // Empty pieces, from doubled or trailing slashes, and "." pieces are dropped.
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const std::string piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (piece == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// The parts of a workbook made new (see Create).
const char kContentTypes[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(</Types>)";

// readStructure follows the relationship whose type ends in "/officeDocument" to find the workbook
// part. For a new workbook, that is the xl/workbook.xml target here.
const char kRootRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
    R"(</Relationships>)";

const char kApp[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)"
    R"(<Application>Pelvane</Application></Properties>)";

const char kCore[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
    R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"></cp:coreProperties>)";

// rId1 here is the id that the sheet element written by Create refers to. readStructure uses that
// reference to resolve the sheet to worksheets/sheet1.xml.
const char kWorkbookRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

const char kStyles[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

// The sheet holds an empty sheetData, so a new workbook starts with no stored rows.
const char kSheet[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<dimension ref="A1"/><sheetData/></worksheet>)";

// Integer division truncates, so the limits named in messages come out whole: 16 * kMegabyte gives
// "16".
QString MegabytesText(qint64 bytes)
{
    return QString::number(bytes / kMegabyte);
}

}  // namespace

namespace WorkbookDetail Q_DECL_HIDDEN {

// A null error pointer is skipped, so callers may pass nullptr when they do not want a reason.
void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// ok is set false and the map is returned empty when the bytes are not XML. Relationships are
// keyed by Id, so a repeated Id keeps the later entry. External targets are left out because they
// name no part in the archive.
std::map<std::string, Relation> ReadRelations(const QByteArray& bytes, const std::string& sourcePart, bool* ok)
{
    std::map<std::string, Relation> out;
    pugi::xml_document doc;
    *ok = ParseXml(doc, bytes);
    if (!*ok)
        return out;
    const pugi::xml_node root = doc.document_element();
    const std::string folder = Folder(sourcePart);
    for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
        if (!IsNamed(r, "Relationship"))
            continue;
        // pugixml gives an empty string for a missing attribute, so an entry without TargetMode
        // counts as internal.
        if (std::strcmp(r.attribute("TargetMode").value(), "External") == 0)
            continue;
        // The target is stored already resolved, so it can be passed directly to find. For
        // example, "worksheets/sheet1.xml" from "xl/workbook.xml" becomes
        // "xl/worksheets/sheet1.xml".
        out[r.attribute("Id").value()] = {r.attribute("Type").value(),
                                         ResolveTarget(folder, r.attribute("Target").value())};
    }
    return out;
}

// The relationships of a part live in a "_rels" folder beside it. For example, "xl/workbook.xml"
// gives "xl/_rels/workbook.xml.rels", and the empty root name gives "_rels/.rels".
std::string RelsPart(const std::string& part)
{
    const auto slash = part.rfind('/');
    if (slash == std::string::npos)
        return "_rels/" + part + ".rels";
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

bool EndsWith(const char* text, const char* tail)
{
    const std::size_t a = std::strlen(text), b = std::strlen(tail);
    // The a >= b test comes first so that the pointer text + a - b never points before the start
    // of text.
    return a >= b && std::strcmp(text + a - b, tail) == 0;
}

}  // namespace WorkbookDetail

// Refuses a part for its size: the reason in error, and what was too large in the refusal asked for.
bool Workbook::Private::tooLarge(const Entry& part, qint64 limit, QString* error)
{
    // The function returns false so callers can return its result directly. refusal is set only
    // while Private::read runs readStructure, so refusals found later only fill error.
    const QString name = QString::fromStdString(part.name);
    SetError(error, QStringLiteral("the part \"%1\" unpacks to more than %2 MB").arg(name, MegabytesText(limit)));
    if (refusal) {
        refusal->TooLarge = true;
        refusal->Part = name;
        refusal->Limit = limit;
    }
    return false;
}

// A part the layer streams is refused by what the directory declares: above its limit, or large
// and packed more densely than any real markup packs (a zip bomb).
bool Workbook::Private::checkDeclared(const Entry& e, qint64 limit, QString* error)
{
    // A held part is already in memory, either made by Create or unpacked before, so its declared
    // size no longer matters.
    if (e.held)
        return true;
    if (e.size > limit)
        return tooLarge(e, limit, error);
    // Only parts above kDenseFrom are tested for density, and the limit reported is kDenseFrom. A
    // part whose stored size is unknown (0) and whose declared size is above kDenseFrom fails this
    // test.
    if (e.size > kDenseFrom && e.size / kMaxDensity > e.stored)
        return tooLarge(e, kDenseFrom, error);
    return true;
}

// Unpacks a part into out: refused when the size the directory declares is above the limit, and
// never unpacked beyond that size: a part that holds more than its entry declares is refused as
// damaged as soon as the first byte more comes.
bool Workbook::Private::unpack(const Entry& e, qint64 limit, QByteArray& out, QString* error)
{
    // out is cleared first, so a refusal leaves no earlier content behind.
    out.clear();
    if (e.held) {
        out = e.data;
        return true;
    }
    // The declared size is checked before anything is allocated. The buffer below is therefore
    // never larger than the limit.
    if (e.size > limit)
        return tooLarge(e, limit, error);
    const QString name = QString::fromStdString(e.name);
    // A workbook made by Create has no archive, so a part that is not held in it cannot be read.
    zip_file_t* file = archive ? zip_fopen_index(archive, static_cast<zip_uint64_t>(e.index), 0) : nullptr;
    if (!file) {
        SetError(error, QStringLiteral("the part \"%1\" cannot be read").arg(name));
        return false;
    }
    // The buffer is sized to the declared size. The loop fills it until it is full, the part ends
    // (n == 0) or a read fails (n < 0).
    out.resize(static_cast<qsizetype>(e.size));
    qsizetype got = 0;
    zip_int64_t n = 1;
    while (got < out.size() && n > 0) {
        n = zip_fread(file, out.data() + got, static_cast<zip_uint64_t>(out.size() - got));
        got += n > 0 ? static_cast<qsizetype>(n) : 0;
    }
    char more = 0;
    // The extra byte is read only when the buffer was filled. n then ends as 0 when the part ends
    // where declared, above 0 when it holds more, and below 0 on a read failure. Only n == 0 is
    // accepted.
    if (n > 0)
        n = zip_fread(file, &more, 1);   // the end of the part (where its checksum is checked)
    zip_fclose(file);
    if (n != 0) {
        SetError(error, n > 0 ? QStringLiteral("the part \"%1\" holds more than its entry declares").arg(name)
                              : QStringLiteral("the part \"%1\" cannot be read").arg(name));
        out = QByteArray();
        return false;
    }
    // A part that ends before its declared size is accepted with the bytes it holds. For example,
    // a part declaring 100 bytes that yields 60 leaves out at 60 bytes.
    out.truncate(got);
    return true;
}

// Held parts stream from their bytes in memory, and others from the archive entry by index. The
// checked flag is passed through to PartStream unchanged.
bool Workbook::Private::openPart(const Entry& e, PartStream& in, QString& error, bool checked)
{
    const QString name = QString::fromStdString(e.name);
    if (e.held) {
        in.openHeld(e.data, name);
        return true;
    }
    return in.openArchive(archive, e.index, e.size, name, error, checked);
}
// A structure part (workbook, relationships, content types), unpacked once and then held; null when
// there is none or it cannot be read (error says why then).
const QByteArray* Workbook::Private::structure(const std::string& name, QString* error)
{
    // A part absent from the directory returns null with error untouched. Callers tell "absent"
    // apart from "unreadable" by whether the reason they passed is still empty.
    Entry* e = find(name);
    if (!e)
        return nullptr;
    if (!e->held) {
        QByteArray bytes;
        if (!unpack(*e, kMaxStructurePart, bytes, error))
            return nullptr;
        // The bytes are kept in the entry and it is marked held, so later calls return the same
        // bytes without unpacking again. checkDeclared then skips the part.
        e->data = std::move(bytes);
        e->held = true;
    }
    return &e->data;
}

bool Workbook::Private::readStructure(QString* error)
{
    bool ok = true;
    QString failure;
    // This name is kept when the package has no root relationships or none of type officeDocument.
    workbookPart = "xl/workbook.xml";
    if (const QByteArray* rootRels = structure("_rels/.rels", &failure)) {
        const auto rels = ReadRelations(*rootRels, "", &ok);
        if (!ok) {
            SetError(error, QStringLiteral("the package relationships are no valid XML"));
            return false;
        }
        // When several relationships are of type officeDocument, the last in the map's Id order
        // wins. That order is by string, so "rId10" sorts before "rId2".
        for (const auto& [id, rel] : rels)
            if (EndsWith(rel.type.c_str(), "/officeDocument"))
                workbookPart = rel.target;
    } else if (!failure.isEmpty()) {
        SetError(error, failure);
        return false;
    }
    // failure is still empty here unless a structure part failed to unpack, which returns earlier.
    // A null result with an empty reason therefore means the workbook part is absent.
    const QByteArray* wb = structure(workbookPart, &failure);
    if (!wb) {
        // An absent workbook part marks the file as no workbook. An unreadable one leaves Kind for
        // read's damaged step, which records it as damaged.
        if (failure.isEmpty() && refusal)
            refusal->Kind = Workbook::Fault::NotWorkbook;
        SetError(error, failure.isEmpty() ? QStringLiteral("the file is not an .xlsx workbook: it holds no workbook part")
                                          : failure);
        return false;
    }
    std::map<std::string, Relation> rels;
    // Without workbook relationships, rels stays empty, so no sheet resolves and no shared strings
    // or calc chain part is named.
    if (const QByteArray* wbRels = structure(RelsPart(workbookPart), &failure)) {
        rels = ReadRelations(*wbRels, workbookPart, &ok);
        if (!ok) {
            SetError(error, QStringLiteral("the workbook relationships are no valid XML"));
            return false;
        }
    } else if (!failure.isEmpty()) {
        SetError(error, failure);
        return false;
    }
    // As with the root relationships, a later Id in string order replaces an earlier one of the
    // same type.
    for (const auto& [id, rel] : rels) {
        if (EndsWith(rel.type.c_str(), "/sharedStrings"))
            sharedStringsPart = rel.target;
        else if (EndsWith(rel.type.c_str(), "/calcChain"))
            calcChainPart = rel.target;
    }

    pugi::xml_document doc;
    if (!ParseXml(doc, *wb)) {
        SetError(error, QStringLiteral("the workbook part is no valid XML"));
        return false;
    }
    // Only sheet elements directly under sheets are taken, and in document order, which becomes
    // each sheet's index.
    const pugi::xml_node sheetsNode = Child(doc.document_element(), "sheets");
    for (pugi::xml_node s = sheetsNode.first_child(); s; s = s.next_sibling()) {
        if (!IsNamed(s, "sheet"))
            continue;
        // The sheet's relationship id is found by its local attribute name and matched against the
        // workbook relationships. A sheet whose id matches none of them is skipped.
        const auto rel = rels.find(LocalAttribute(s, "id").value());
        if (rel == rels.end() || !EndsWith(rel->second.type.c_str(), "/worksheet"))
            continue;   // chart sheets and the like hold no cells
        Sheet sheet;
        sheet.name = QString::fromUtf8(s.attribute("name").value());
        sheet.part = rel->second.target;
        // A worksheet whose relationship points at no part in the directory fails the whole read,
        // not just that sheet.
        if (!find(sheet.part)) {
            SetError(error, QStringLiteral("a sheet part is missing"));
            return false;
        }
        // emplace keeps the first index when two sheets share a name. SheetIndex then finds only
        // the first, while SheetNames lists both.
        sheetIndex.emplace(sheet.name, static_cast<int>(sheets.size()));
        sheets.push_back(std::move(sheet));
    }

    // What the directory declares is checked before anything is unpacked: every sheet and the shared
    // strings. The sheets themselves are read only when they are used.
    for (const Sheet& sheet : sheets)
        if (!checkDeclared(*find(sheet.part), kMaxSheetPart, error))
            return false;
    // A shared strings relationship whose part is absent is not checked; walkShared then treats
    // the workbook as having no shared strings.
    if (const Entry* shared = sharedStringsPart.empty() ? nullptr : find(sharedStringsPart))
        if (!checkDeclared(*shared, kMaxSharedStringsPart, error))
            return false;
    return true;
}

Workbook::Private::Sheet* Workbook::Private::sheet(int index, QString* error)
{
    // Sheet indexes are 0-based positions in the sheets vector.
    if (index < 0 || index >= static_cast<int>(sheets.size())) {
        SetError(error, QStringLiteral("no such sheet"));
        return nullptr;
    }
    Sheet& s = sheets[static_cast<std::size_t>(index)];
    // A sheet is indexed once. A failure is remembered in s.failure, so a sheet that could not be
    // read is not walked again and reports the same reason each time.
    if (!s.indexed && s.failure.isEmpty()) {
        QString reason;
        if (indexSheet(s, reason)) {
            s.indexed = true;
        } else {
            // The index is reset on failure so no partly built rows or merges remain for other
            // methods to read.
            s.index = SheetIndex();
            s.failure = QStringLiteral("the sheet \"%1\" cannot be read: %2").arg(s.name, reason);
        }
    }
    if (!s.indexed) {
        SetError(error, s.failure);
        return nullptr;
    }
    return &s;
}

Workbook::Private::Sheet* Workbook::Private::cellSheet(int index, int row, int column, QString* error)
{
    Sheet* s = sheet(index, error);
    // The sheet is resolved first, so a missing or unreadable sheet is reported before a bad
    // position. Rows and columns are 1-based and bounded by MaxRows and MaxColumns.
    if (s && (row < 1 || row > Workbook::MaxRows || column < 1 || column > Workbook::MaxColumns)) {
        SetError(error, QStringLiteral("cell position out of range"));
        return nullptr;
    }
    return s;
}

// Walks the shared strings: from below 0 notes which are empty; otherwise keeps the texts of a
// window of them from that index on. False, and the reason, when they cannot be read.
bool Workbook::Private::walkShared(long from, QString& reason)
{
    // An absent shared strings part leaves sharedEmpty empty, so every shared index then reads as
    // an empty string.
    const Entry* e = sharedStringsPart.empty() ? nullptr : find(sharedStringsPart);
    if (!e) {
        if (from < 0)
            sharedEmpty.clear();
        return true;
    }
    PartStream in;
    if (!openPart(*e, in, reason))
        return false;
    Cursor c(in);
    OpenElements open;
    Token t;
    // index stays -1 until the first si, so text before any string is not counted.
    long index = -1;
    // path gets one letter per open element inside the current si. "t" is a t directly in si and
    // "rt" is a t inside a run. A t inside any other element, such as "ot", is left out of the
    // text.
    std::string path;   // elements open inside a string: "t", "rt", or others
    std::size_t length = 0;
    std::string text;
    const bool emptiness = from < 0;
    if (emptiness)
        sharedEmpty.clear();
    else
        sharedWindow.clear();
    constexpr std::size_t kWindow = 1024;
    for (;;) {
        if (!NextToken(c, t, reason))
            return false;
        if (t.kind == Tok::End)
            break;
        const int level = open.depth();
        if (t.kind == Tok::Start) {
            // The depth is taken before the start tag is pushed, so level 1 means an si directly
            // under the root element.
            if (level == 1 && Is(t.local, "si")) {
                ++index;
                if (index >= kMaxSharedStrings) {
                    reason = QStringLiteral("the workbook holds more than %1 shared strings").arg(kMaxSharedStrings);
                    return false;
                }
                length = 0;
                text.clear();
                path.clear();
                // A self-closing si produces no close token, so its empty entry is recorded here
                // rather than at its close.
                if (t.selfClosing) {
                    if (emptiness)
                        sharedEmpty.push_back(true);
                    else if (index >= from)
                        sharedWindow.emplace_back();
                }
            } else if (level >= 2 && index >= 0 && !t.selfClosing) {
                path += Is(t.local, "t") ? 't' : Is(t.local, "r") ? 'r' : 'o';
            }
            // Self-closing elements are not pushed because no matching close token follows to pop
            // them.
            if (!t.selfClosing && !open.push(t, reason))
                return false;
        } else if (t.kind == Tok::Close) {
            if (!open.pop(t, reason))
                return false;
            // After the pop, depth 1 means the element just closed was a child of the root, that
            // is, the si itself.
            if (open.depth() == 1 && Is(t.local, "si")) {
                if (emptiness) {
                    sharedEmpty.push_back(length == 0);
                } else if (index >= from) {
                    sharedWindow.push_back(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
                    // Once the window is full, reading stops. Emptiness mode always reads to the
                    // end, because every index needs its flag.
                    if (sharedWindow.size() >= kWindow)
                        break;
                }
            } else if (open.depth() >= 2 && !path.empty()) {
                // Closing an element inside an si removes its letter, so path again describes the
                // elements still open.
                path.pop_back();
            }
        } else if (index >= 0 && level >= 2 && (path == "t" || path == "rt")) {
            std::string_view raw(t.p, t.len);
            if (t.kind == Tok::Other) {
                // Of the other tokens, only CDATA sections carry text; comments and processing
                // instructions are skipped.
                if (raw.substr(0, 9) != "<![CDATA[")
                    continue;
                // Dropping 9 bytes from the front and the 3-byte "]]>" from the back removes 12 in
                // all, leaving the section's content.
                raw = raw.substr(9, raw.size() - 12);
            }
            // The limit counts raw bytes before entity decoding and is counted in both modes. For
            // example, "&amp;" adds 5, not 1.
            length += raw.size();
            if (length > kMaxRawText) {
                reason = QStringLiteral("a shared string holds more than %1 characters").arg(Workbook::MaxTextLength);
                return false;
            }
            // Text is kept only in window mode and only from from onward. CDATA content is taken
            // as is; other text has its entities decoded.
            if (!emptiness && index >= from) {
                if (t.kind == Tok::Other)
                    text.append(raw);
                else
                    AppendXmlText(text, raw);
            }
        }
    }
    // sharedFrom is set even when the part held fewer strings than the window. Indexes past its
    // end then read as empty text.
    if (!emptiness)
        sharedFrom = from;
    return true;
}

bool Workbook::Private::sharedIsEmpty(long index, bool* empty, QString& reason)
{
    // sharedState 0 means not yet walked, 1 means walked and 2 means failed. A failure is kept in
    // sharedError, so later calls fail with the same reason without reading the part again.
    if (sharedState == 0) {
        sharedState = walkShared(-1, sharedError) ? 1 : 2;
        if (sharedState == 2)
            sharedEmpty.clear();
    }
    if (sharedState == 2) {
        reason = sharedError;
        return false;
    }
    *empty = index < 0 || index >= static_cast<long>(sharedEmpty.size()) || sharedEmpty[static_cast<std::size_t>(index)];
    return true;
}

bool Workbook::Private::sharedText(long index, QString* text, QString& reason)
{
    bool empty = true;
    if (!sharedIsEmpty(index, &empty, reason))
        return false;
    text->clear();
    if (empty)
        return true;
    // A miss walks the part again from the index asked for. For example, with a window holding 0
    // to 1023, asking for 1500 rereads and keeps 1500 to 2523, and asking for 10 afterwards
    // rereads from 10.
    if (sharedFrom < 0 || index < sharedFrom || index >= sharedFrom + static_cast<long>(sharedWindow.size())) {
        if (!walkShared(index, reason)) {
            // On failure the window is dropped so no partial window is taken as valid by a later
            // call.
            sharedFrom = -1;
            sharedWindow.clear();
            return false;
        }
    }
    const std::size_t i = static_cast<std::size_t>(index - sharedFrom);
    // i can reach the window's size when the stream ended early. The text then stays empty.
    if (i < sharedWindow.size())
        *text = sharedWindow[i];
    return true;
}

// The result is 1 for a value, 0 for none and -1 when the shared strings cannot be read. In the
// last case reason says why.
int Workbook::Private::storedHasValue(const StoredCell& c, QString& reason)
{
    // A formula is the user's, whether or not a result of it is stored.
    if (c.formula)
        return 1;
    // An inline string counts by its stored text, whether or not the cell has a value element.
    if (c.type == "inlineStr")
        return c.text.empty() ? 0 : 1;
    if (!c.hasValue)
        return 0;
    if (c.type == "s") {
        bool empty = true;
        if (!sharedIsEmpty(SharedIndex(c.value), &empty, reason))
            return -1;
        return empty ? 0 : 1;
    }
    if (c.type == "str" || c.type == "e" || c.type == "d")
        return c.value.empty() ? 0 : 1;
    if (c.type == "b")
        return 1;
    // A cell of any other type, for example a number, holds a value only when ReadCNumber accepts
    // it. A value element with unreadable text counts as empty.
    return ReadCNumber(c.value, nullptr) ? 1 : 0;
}

QVariant Workbook::Private::storedValue(const StoredCell& c, QString* error)
{
    // Empty text gives an invalid QVariant, so empty strings and missing cells read alike.
    auto text = [](const std::string& s) {
        return s.empty() ? QVariant() : QVariant(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
    };
    if (c.type == "inlineStr")
        return text(c.text);
    if (!c.hasValue)
        return {};
    if (c.type == "s") {
        QString value, reason;
        if (!sharedText(SharedIndex(c.value), &value, reason)) {
            // A text cell whose text cannot be read is no empty cell.
            SetError(error, reason);
            return {};
        }
        return value.isEmpty() ? QVariant() : QVariant(value);
    }
    if (c.type == "str" || c.type == "e" || c.type == "d")
        return text(c.value);
    if (c.type == "b")
        return QVariant(c.value == "1" || c.value == "true");
    double number = 0;
    // A number that ReadCNumber rejects gives an invalid QVariant without setting error.
    return ReadCNumber(c.value, &number) ? QVariant(number) : QVariant();
}

Workbook::Workbook() : d(std::make_unique<Private>()) {}

Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::Create(const QString& sheetName)
{
    std::unique_ptr<Workbook> wb(new Workbook);
    QString name = sheetName;
    // & is replaced first. Escaping it after the others would turn the & of "&lt;" into
    // "&amp;lt;".
    name.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"))
        .replace(u'"', QStringLiteral("&quot;"));
    const QByteArray workbookXml =
        QByteArray(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                   "\n"
                   R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                   R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                   R"(<bookViews><workbookView/></bookViews><sheets><sheet name=")")
        + CellText(name).toUtf8() + QByteArray(R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)");
    // Every part is held in memory and no archive is set. Each part is read from these bytes,
    // including by readStructure below.
    const std::pair<const char*, QByteArray> parts[] = {
        {"[Content_Types].xml", QByteArray(kContentTypes)},
        {"_rels/.rels", QByteArray(kRootRels)},
        {"docProps/app.xml", QByteArray(kApp)},
        {"docProps/core.xml", QByteArray(kCore)},
        {"xl/workbook.xml", workbookXml},
        {"xl/_rels/workbook.xml.rels", QByteArray(kWorkbookRels)},
        {"xl/styles.xml", QByteArray(kStyles)},
        {"xl/worksheets/sheet1.xml", QByteArray(kSheet)},
    };
    for (const auto& [name, data] : parts) {
        Private::Entry entry;
        entry.name = name;
        entry.size = data.size();
        entry.data = data;
        entry.held = true;
        wb->d->add(std::move(entry));
    }
    // readStructure runs over the held parts just as over a file, filling the sheet list and part
    // names. Its failure returns null with no reason given.
    if (!wb->d->readStructure(nullptr))
        return nullptr;
    return wb;
}

std::unique_ptr<Workbook> Workbook::Private::read(zip_t* archive, const QByteArray& bytes, QString* error,
                                                  Refusal* refusal)
{
    std::unique_ptr<Workbook> wb(new Workbook);
    Private& d = *wb->d;
    // The entries keep only indexes into the archive, so the archive must stay open for as long as
    // parts are read from it.
    d.archive = archive;
    d.archiveBytes = bytes;
    // The directory only: no part is unpacked here.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // An entry without a name, a stat or a known size marks the file as damaged. The loop
        // stops at the first such entry.
        if (!name || zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) < 0 || !(st.valid & ZIP_STAT_SIZE)) {
            SetError(error, QStringLiteral("a part of the workbook cannot be read"));
            if (refusal)
                refusal->Kind = Fault::Damaged;
            return nullptr;
        }
        // An encrypted part refuses the file with a reason but sets no refusal kind. It returns
        // before the damaged step below.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            SetError(error, QStringLiteral("the part \"%1\" is encrypted").arg(QString::fromUtf8(name)));
            return nullptr;
        }
        Entry entry;
        entry.name = name;
        entry.index = i;
        // Sizes above LLONG_MAX are clamped rather than wrapped, so they stay above every limit
        // instead of turning negative.
        entry.size = st.size > static_cast<zip_uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<qint64>(st.size);
        entry.stored = (st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size <= static_cast<zip_uint64_t>(LLONG_MAX)
            ? static_cast<qint64>(st.comp_size) : 0;
        d.add(std::move(entry));
    }
    // refusal is reachable from tooLarge and readStructure only for the duration of this call and
    // is cleared right after it.
    d.refusal = refusal;
    const bool ok = d.readStructure(error);
    d.refusal = nullptr;
    // What is neither too large nor no workbook at all is damaged.
    const auto damaged = [refusal] {
        if (refusal && !refusal->TooLarge && refusal->Kind == Fault::None)
            refusal->Kind = Fault::Damaged;
        return nullptr;
    };
    if (!ok)
        return damaged();
    // The parts a save copies as they are stored (every part of the file; of two of one name the
    // first) must be there whole: their stored bytes are read through once (no more than the file
    // holds), without unpacking them.
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
        const Entry& e = d.entries[i];
        // Directory entries (names ending in "/") hold no data. Entries whose name maps to another
        // index in entryIndex are skipped, so each name is read once.
        if ((!e.name.empty() && e.name.back() == '/') || d.entryIndex.at(e.name) != i)
            continue;
        // ZIP_FL_COMPRESSED reads the stored bytes as they are, so this pass checks that they can
        // be read without decompressing them.
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(e.index), ZIP_FL_COMPRESSED);
        zip_int64_t n = file ? 1 : -1;
        char buffer[65536];
        // Each read is at most one buffer of 64 KB. The loop ends at 0 when the entry ends, or at
        // -1 on a read failure.
        while (n > 0)
            n = zip_fread(file, buffer, sizeof buffer);
        if (file)
            zip_fclose(file);
        if (n < 0) {
            SetError(error, QStringLiteral("the part \"%1\" cannot be read").arg(QString::fromStdString(e.name)));
            return damaged();
        }
    }
    return wb;
}

std::unique_ptr<Workbook> Workbook::Open(const QString& fileName, QString* error, Refusal* refusal)
{
    // What the file is before it is read: a save replaces only that file (a newer one may be read
    // here, which a save then takes for changed).
    const FileIdentity identity = FileIdentity::Of(fileName);
    // A file that cannot be read is told apart from one that is no workbook, by the system's reason.
    QFile file(fileName);
    // Opening with QFile gives the system's reason, such as a missing file or denied access.
    // zip_open would report these only as its own error codes.
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(error, QStringLiteral("the file cannot be read: %1").arg(file.errorString()));
        return nullptr;
    }
    file.close();
    int code = 0;
    // encodeName gives the file name in the local file system's encoding, which zip_open expects.
    zip_t* archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t zerror;
        zip_error_init_with_code(&zerror, code);
        const QString why = QString::fromUtf8(zip_error_strerror(&zerror));
        zip_error_fini(&zerror);
        // Only ZIP_ER_NOZIP counts as "no workbook"; every other zip_open failure counts as
        // damaged.
        SetError(error, code == ZIP_ER_NOZIP
                            ? QStringLiteral("the file is not an .xlsx workbook (%1)").arg(why)
                            : QStringLiteral("the file cannot be opened as a workbook (%1)").arg(why));
        if (refusal)
            refusal->Kind = code == ZIP_ER_NOZIP ? Fault::NotWorkbook : Fault::Damaged;
        return nullptr;
    }
    // An empty byte array is passed because this archive reads from the file itself.
    std::unique_ptr<Workbook> wb = Private::read(archive, QByteArray(), error, refusal);
    if (wb) {
        // The absolute path and identity are recorded only on success, for a later save of this
        // file.
        wb->d->readPath = QFileInfo(fileName).absoluteFilePath();
        wb->d->readIdentity = identity;
    }
    return wb;
}

std::unique_ptr<Workbook> Workbook::Read(const QByteArray& bytes, QString* error, Refusal* refusal)
{
    zip_error_t zerror;
    zip_error_init(&zerror);
    // The buffer is not freed by the source (freep is 0). The bytes must outlive the archive,
    // which is why read keeps them.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &zerror);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &zerror) : nullptr;
    if (!archive) {
        SetError(error, QStringLiteral("the bytes are no workbook (zip error %1)").arg(zip_error_code_zip(&zerror)));
        // The source is freed here only when opening failed. On success libzip's archive takes
        // ownership of it.
        if (source)
            zip_source_free(source);
        zip_error_fini(&zerror);
        return nullptr;
    }
    zip_error_fini(&zerror);
    // The archive reads from the bytes, which the workbook keeps (shared, not copied).
    return Private::read(archive, bytes, error, refusal);
}

bool Workbook::Available()
{
    // Creating and packing a small workbook checks the whole create and save path. It yields true
    // only when Pack returns bytes.
    auto wb = Create(QStringLiteral("Tabelle1"));
    return wb && !wb->Pack().isEmpty();
}

QStringList Workbook::SheetNames() const
{
    QStringList names;
    // Names come in workbook order and include only sheets backed by a worksheet part.
    for (const auto& s : d->sheets)
        names << s.name;
    return names;
}

int Workbook::SheetIndex(const QString& name) const
{
    const auto it = d->sheetIndex.find(name);
    // -1 means no sheet has that name. For repeated names the first sheet's index is returned.
    return it == d->sheetIndex.end() ? -1 : it->second;
}


bool Workbook::ReadSheet(int sheet, QString* error)
{
    // The sheet is indexed here if it was not before. False means it cannot be read, with the
    // reason in error.
    return d->sheet(sheet, error) != nullptr;
}

QVariant Workbook::Cell(int sheet, int row, int column, QString* error)
{
    Private::Sheet* s = d->cellSheet(sheet, row, column, error);
    if (!s)
        return {};
    // An edit to the cell overrides what the file stores. The first edit found for the column
    // decides.
    if (const auto edited = s->edits.find(row); edited != s->edits.end()) {
        for (const Private::EditCell& c : edited->second) {
            if (c.column != column)
                continue;
            switch (c.kind) {
            case Private::Kind::Empty: return {};
            case Private::Kind::Number: {
                double number = 0;
                // The number payload is parsed back with ReadCNumber; number stays 0 if parsing
                // fails.
                ReadCNumber(std::string_view(c.payload.constData(), std::size_t(c.payload.size())), &number);
                return QVariant(number);
            }
            case Private::Kind::Bool: return QVariant(c.payload == "1");
            case Private::Kind::Text: return QVariant(QString::fromUtf8(c.payload));
            }
        }
    }
    QString reason;
    // A null result with no reason means the row is not stored, so the cell is empty and no error
    // is set.
    const std::vector<StoredCell>* cells = d->storedRow(*s, row, &reason);
    if (!cells) {
        if (!reason.isEmpty())
            SetError(error, reason);
        return {};
    }
    for (const StoredCell& c : *cells) {
        if (c.column == column) {
            return d->storedValue(c, error);
        }
    }
    return {};
}

bool Workbook::HasFormula(int sheet, int row, int column, QString* error)
{
    Private::Sheet* s = d->cellSheet(sheet, row, column, error);
    if (!s)
        return false;
    // An edited cell holds only a value, so any edit to the cell hides a stored formula.
    if (const auto edited = s->edits.find(row); edited != s->edits.end())
        for (const Private::EditCell& c : edited->second)
            if (c.column == column)
                return false;
    QString reason;
    const std::vector<StoredCell>* cells = d->storedRow(*s, row, &reason);
    if (!cells) {
        SetError(error, reason);
        return false;
    }
    return std::any_of(cells->begin(), cells->end(), [column](const StoredCell& c) { return c.column == column && c.formula; });
}

// The result is 1 when a cell within columns 1 to lastColumn holds something, 0 when none does,
// and -1 when that cannot be known, with the reason in error.
int Workbook::Private::rowHolds(Sheet& s, int row, int lastColumn, QString* error)
{
    const std::vector<EditCell>* edited = nullptr;
    if (const auto it = s.edits.find(row); it != s.edits.end()) {
        edited = &it->second;
        // Any edit that is not an emptying edit within the column range settles the row at once.
        for (const EditCell& c : *edited)
            if (c.kind != Kind::Empty && c.column <= lastColumn)
                return 1;
    }
    const SheetIndex& x = s.index;
    // rows is searched with lower_bound, so the index keeps its rows in ascending order.
    // valueColumn and unknownColumn run parallel to rows, with 0 meaning none of that kind.
    const auto at = std::lower_bound(x.rows.begin(), x.rows.end(), row);
    if (at == x.rows.end() || *at != row)
        return 0;
    const std::size_t i = static_cast<std::size_t>(at - x.rows.begin());
    const int value = x.valueColumn[i], unknown = x.unknownColumn[i];
    const bool inValue = value && value <= lastColumn, inUnknown = unknown && unknown <= lastColumn;
    if (!inValue && !inUnknown)
        return 0;
    if (!edited) {
        // Without edits, a value column in range settles the row. Only an unknown column is left,
        // which is not resolved here.
        if (inValue)
            return 1;
        QString reason;
        bool empty = true;
        // This call is made only to fetch the shared strings' failure reason, so that the row
        // reports -1 with a cause.
        sharedIsEmpty(0, &empty, reason);
        SetError(error, reason.isEmpty() ? QStringLiteral("the shared strings cannot be read") : reason);
        return -1;
    }
    // Cells were emptied in a row that held values: its other cells decide.
    QString reason;
    // Edits in this row emptied only cells (or touched columns past lastColumn), so the stored
    // cells not edited decide.
    const std::vector<StoredCell>* cells = storedRow(s, row, &reason);
    if (!cells) {
        SetError(error, reason);
        return -1;
    }
    for (const StoredCell& c : *cells) {
        // Stored cells are taken in ascending column order, so the first column past lastColumn
        // ends the search.
        if (c.column > lastColumn)
            break;
        if (std::any_of(edited->begin(), edited->end(), [&c](const EditCell& e) { return e.column == c.column; }))
            continue;
        const int has = storedHasValue(c, reason);
        if (has < 0) {
            SetError(error, reason);
            return -1;
        }
        if (has > 0)
            return 1;
    }
    return 0;
}

// The result is 1 when the row lies inside a merged range whose first cell holds something, 0 when
// not, and -1 when the first cell cannot be read.
int Workbook::Private::rowCovered(Sheet& s, int row, int lastColumn, QString* error)
{
    SheetIndex& x = s.index;
    // The merges starting above the row; none reaches it when the farthest of them ends above it.
    const auto end = std::lower_bound(x.merges.begin(), x.merges.end(), row,
                                      [](const SheetIndex::Merge& m, int r) { return m.firstRow < r; });
    std::size_t n = static_cast<std::size_t>(end - x.merges.begin());
    if (n == 0 || x.mergeReach[n - 1] < row)
        return 0;
    // Merges are walked from the last one starting above the row back to the first. Those ending
    // above it, or starting right of lastColumn, are skipped.
    while (n-- > 0) {
        SheetIndex::Merge& m = x.merges[n];
        if (m.lastRow < row || m.firstColumn > lastColumn)
            continue;
        // Whether its first cell holds something: as written there, else as stored.
        int holds = -1;
        // An edit to the first cell decides without touching the cached m.holds, which keeps
        // describing the stored cell.
        if (const auto it = s.edits.find(m.firstRow); it != s.edits.end())
            for (const EditCell& c : it->second)
                if (c.column == m.firstColumn)
                    holds = c.kind != Kind::Empty;
        // m.holds caches the stored first cell's state in the index, with -1 meaning not yet
        // known. The row is read only once per merge.
        if (holds < 0 && m.holds < 0) {
            const auto at = std::lower_bound(x.rows.begin(), x.rows.end(), m.firstRow);
            const std::size_t i = static_cast<std::size_t>(at - x.rows.begin());
            if (at == x.rows.end() || *at != m.firstRow) {
                m.holds = 0;
            } else if (x.valueColumn[i] == m.firstColumn) {
                m.holds = 1;
            } else if ((x.valueColumn[i] == 0 || x.valueColumn[i] > m.firstColumn)
                       && (x.unknownColumn[i] == 0 || x.unknownColumn[i] > m.firstColumn)) {
                m.holds = 0;
            } else {
                // A cell before it holds something: the cell itself is read.
                QString reason;
                const std::vector<StoredCell>* cells = storedRow(s, m.firstRow, &reason);
                if (!cells) {
                    SetError(error, reason);
                    return -1;
                }
                m.holds = 0;
                for (const StoredCell& c : *cells) {
                    if (c.column != m.firstColumn)
                        continue;
                    // A first cell not stored in the row leaves m.holds at 0.
                    m.holds = storedHasValue(c, reason);
                    if (m.holds < 0) {
                        SetError(error, reason);
                        // The cache is reset to unknown on failure so a later call tries again.
                        m.holds = -1;
                        return -1;
                    }
                }
            }
        }
        if ((holds < 0 ? m.holds : holds) > 0)
            return 1;
    }
    return 0;
}

bool Workbook::RowHasValue(int sheet, int row, QString* error, int lastColumn)
{
    // Column 1 is passed only so the row bound is checked. lastColumn is clamped afterwards, so 0
    // becomes 1 and values above MaxColumns become MaxColumns.
    Private::Sheet* s = d->cellSheet(sheet, row, 1, error);
    if (!s)
        return false;
    lastColumn = std::clamp(lastColumn, 1, MaxColumns);
    const int holds = d->rowHolds(*s, row, lastColumn, error);
    // A row counts as covered by a merge only when its own cells hold nothing; -1 ends as false
    // with error set.
    if (holds != 0)
        return holds > 0;
    return d->rowCovered(*s, row, lastColumn, error) > 0;
}

bool Workbook::HasValues(int sheet, int lastColumn, QString* error)
{
    Private::Sheet* s = d->sheet(sheet, error);
    if (!s)
        return false;
    lastColumn = std::clamp(lastColumn, 1, MaxColumns);
    // A covered row lies below the first row of its range, which holds something itself.
    for (const auto& [row, cells] : s->edits)
        if (const int holds = d->rowHolds(*s, row, lastColumn, error); holds != 0)
            return holds > 0;
    const Private::SheetIndex& x = s->index;
    for (std::size_t i = 0; i < x.rows.size(); ++i) {
        const int value = x.valueColumn[i], unknown = x.unknownColumn[i];
        // Only rows whose first value or unknown column lies within lastColumn are checked. An
        // error from rowHolds ends the walk as false with error set.
        if ((value && value <= lastColumn) || (unknown && unknown <= lastColumn)) {
            const int holds = d->rowHolds(*s, x.rows[i], lastColumn, error);
            if (holds != 0)
                return holds > 0;
        }
    }
    return false;
}

int Workbook::LastRow(int sheet, QString* error)
{
    Private::Sheet* s = d->sheet(sheet, error);
    if (!s)
        return -1;
    // The last stored row comes from the sorted index, and the last edited row from the ordered
    // edits map. An edit that empties a cell still counts, and an empty sheet gives 0.
    const int stored = s->index.rows.empty() ? 0 : s->index.rows.back();
    const int written = s->edits.empty() ? 0 : s->edits.rbegin()->first;
    return std::max(stored, written);
}
