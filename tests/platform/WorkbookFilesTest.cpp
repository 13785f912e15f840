// Workbook files as users share them: a save keeps what the file's owner set on it (its ACL, its
// other extended attributes and its mode), and saves into a folder that does not allow replacing
// another user's file.
#include "fuzz/ZipParts.h"
#include "platform/Workbook.h"

#include "tests/analysis/Openpyxl.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <csignal>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// A workbook with "Name" in A1 and below it rows of numbers (packed larger than a read buffer, so that
// its parts are read from the file when they are needed).
QString SmallWorkbook(const TestDir& dir, const QString& name, int rows = 0)
{
    QByteArray data = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Name</t></is></c></row>)";
    for (int r = 1; r <= rows; ++r) {
        const QByteArray n = QByteArray::number(r + 100);
        data += "<row r=\"" + n + "\"><c r=\"B" + n + "\"><v>" + QByteArray::number(r * 7919 % 100003) + "</v></c></row>";
    }
    return dir.write(name, ZipParts(OneSheetWorkbook(SheetXml(data))));
}

// Runs an ACL tool; its standard output, and false when it failed (its error output in error).
bool AclTool(const QString& tool, const QStringList& arguments, QByteArray* out = nullptr, QString* error = nullptr)
{
    QProcess p;
    p.start(tool, arguments);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(p.readAllStandardError()) + p.errorString();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

QByteArray Acl(const QString& file)
{
    QByteArray out;
    EXPECT_TRUE(AclTool(QStringLiteral("getfacl"), {QStringLiteral("-n"), QStringLiteral("--absolute-names"), file}, &out));
    return out;
}

void AppendRow(const QString& file, int row)
{
    QString error;
    auto book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    ASSERT_TRUE(book->SetCell(0, row, 1, QStringLiteral("neu")));
    ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
}

// The ACL, the other extended attributes and the mode of a workbook are the same after a save. The
// mode's group bits of a file with an ACL are the ACL's mask: copied alone they would give the owning
// group the mask's rights. A new file that the folder's default ACL would give an ACL gets none when
// the file it replaces had none.
TEST(WorkbookFilesTest, ASaveKeepsTheAclTheExtendedAttributesAndTheMode)
{
    if (QStandardPaths::findExecutable(QStringLiteral("setfacl")).isEmpty())
        GTEST_SKIP() << "setfacl is missing (Debian package acl)";
    struct Case {
        const char* what;
        QStringList fileAcl;     // setfacl arguments for the file
        QStringList folderAcl;   // for the folder
    };
    const Case cases[] = {
        {"entries for a user and a group on a file of mode 640",
         {QStringLiteral("-m"), QStringLiteral("u:nobody:rw-,g:users:rw-")}, {}},
        {"no ACL on the file, a default ACL on the folder",
         {QStringLiteral("-b")}, {QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("u:nobody:rwx,g:users:rwx")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        const QString file = SmallWorkbook(dir, QStringLiteral("geteilt.xlsx"));
        const QByteArray name = QFile::encodeName(file);
        ASSERT_EQ(::chmod(name.constData(), 0640), 0);
        QString error;
        if (!AclTool(QStringLiteral("setfacl"), c.fileAcl + QStringList{file}, nullptr, &error)) {
            if (error.contains(QStringLiteral("not supported")))
                GTEST_SKIP() << "the file system has no ACLs";
            FAIL() << error.toStdString();
        }
        if (!c.folderAcl.isEmpty()) {
            ASSERT_TRUE(AclTool(QStringLiteral("setfacl"), c.folderAcl + QStringList{dir.path()}, nullptr, &error))
                << error.toStdString();
        }
        const bool userAttribute = ::setxattr(name.constData(), "user.pelvane.probe", "Probe 7", 7, 0) == 0;
        const QByteArray aclBefore = Acl(file);
        struct stat before {};
        ASSERT_EQ(::stat(name.constData(), &before), 0);

        AppendRow(file, 2);

        struct stat after {};
        ASSERT_EQ(::stat(name.constData(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "a new file replaced the old one";
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(Acl(file).toStdString(), aclBefore.toStdString());
        if (userAttribute) {
            char value[16] = {};
            EXPECT_EQ(::getxattr(name.constData(), "user.pelvane.probe", value, sizeof value), 7);
            EXPECT_STREQ(value, "Probe 7");
        }
        auto book = Workbook::Open(file);
        ASSERT_TRUE(book);
        EXPECT_EQ(book->Cell(0, 2, 1), QVariant(QStringLiteral("neu")));
    }
}

// Whether every folder above a path lets other users through (the probe and the test's folder must be
// reachable by the user the probe runs as).
bool OthersCanReach(const QString& path)
{
    for (QFileInfo f(QFileInfo(path).absolutePath()); !f.isRoot(); f.setFile(f.absolutePath())) {
        struct stat st {};
        if (::stat(QFile::encodeName(f.absoluteFilePath()).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return false;
    }
    return true;
}

// A lab's shared folder: group-writable, with the sticky bit (no one removes or replaces a colleague's
// file) and the set-group-id bit. A colleague in the group saves into the owner's group-writable
// workbook: the file cannot be replaced, so the complete new workbook is copied into it. The file
// keeps its owner, group, mode and inode, and nothing is left beside it.
TEST(WorkbookFilesTest, AColleagueSavesIntoAWorkbookInAStickyGroupFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to run the save as another user";
    // Ids no account of the system uses; the folder's owner, the workbook's and the colleague's.
    constexpr gid_t kLab = 47011;
    constexpr uid_t kOwner = 47012, kColleague = 47013;
    TestDir dir;
    if (!OthersCanReach(dir.path()) || !OthersCanReach(QStringLiteral(PELVANE_WORKBOOK_SAVE_PROBE)))
        GTEST_SKIP() << "the temporary folder or the build folder is closed to other users";
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString lab = dir.file(QStringLiteral("labor"));
    ASSERT_TRUE(QDir().mkdir(lab));
    const QByteArray labName = QFile::encodeName(lab);
    ASSERT_EQ(::chown(labName.constData(), 0, kLab), 0);
    ASSERT_EQ(::chmod(labName.constData(), 03775), 0);
    const QString file = lab + QStringLiteral("/Ergebnisse.xlsx");
    ASSERT_TRUE(QFile::copy(SmallWorkbook(dir, QStringLiteral("vorlage.xlsx"), 20000), file));
    const QByteArray name = QFile::encodeName(file);
    ASSERT_EQ(::chown(name.constData(), kOwner, kLab), 0);
    ASSERT_EQ(::chmod(name.constData(), 0664), 0);
    struct stat before {};
    ASSERT_EQ(::stat(name.constData(), &before), 0);

    // Rows and texts given to the probe: each saved in turn through the one workbook it opened.
    const auto saveAs = [&](uid_t uid, const QStringList& rows) {
        QProcess p;
        p.setChildProcessModifier([uid] {
            const gid_t groups[] = {kLab};
            if (::setgroups(1, groups) != 0 || ::setgid(kLab) != 0 || ::setuid(uid) != 0)
                ::_exit(3);
        });
        p.start(QStringLiteral(PELVANE_WORKBOOK_SAVE_PROBE), QStringList{file} + rows);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    // Twice through one workbook: its parts are no longer in the file after the first save.
    saveAs(kColleague, {QStringLiteral("2"), QStringLiteral("Zeile 2"), QStringLiteral("3"), QStringLiteral("Zeile 3")});
    saveAs(kOwner, {QStringLiteral("4"), QStringLiteral("Zeile 4")});   // the owner may replace it

    struct stat after {};
    ASSERT_EQ(::stat(name.constData(), &after), 0);
    EXPECT_EQ(after.st_uid, kOwner);
    EXPECT_EQ(after.st_gid, kLab);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(QDir(lab).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Ergebnisse.xlsx")});
    QString error;
    auto book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    for (int row = 2; row <= 4; ++row)
        EXPECT_EQ(book->Cell(0, row, 1), QVariant(QStringLiteral("Zeile %1").arg(row))) << row;
    EXPECT_EQ(book->Cell(0, 1, 1), QVariant(QStringLiteral("Name")));
    EXPECT_EQ(book->Cell(0, 20100, 2), QVariant(double(20000 * 7919 % 100003)));

    // A colleague whose group may not write the file: refused, the file as it was.
    ASSERT_EQ(::chmod(name.constData(), 0644), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    QProcess p;
    p.setChildProcessModifier([] {
        const gid_t groups[] = {kLab};
        if (::setgroups(1, groups) != 0 || ::setgid(kLab) != 0 || ::setuid(kColleague) != 0)
            ::_exit(3);
    });
    p.start(QStringLiteral(PELVANE_WORKBOOK_SAVE_PROBE), {file, QStringLiteral("5"), QStringLiteral("nie")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    const QByteArray refusal = p.readAllStandardError();
    EXPECT_TRUE(refusal.contains("cannot be written")) << refusal.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    EXPECT_EQ(QDir(lab).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Ergebnisse.xlsx")});
}

// The results table of a lab, made by openpyxl: "Ergebnisse" over A1:E12, ten rows of results and a
// totals row 12 ("Summe", sums over the table's columns; the filter above it), a second sheet summing
// the table. A variant adds what keeps the totals row from moving exactly.
QString TotalsWorkbook(const TestDir& dir, const QString& variant)
{
    static const QString script = QStringLiteral(R"PY(
import sys, openpyxl
from openpyxl.worksheet.filters import AutoFilter
from openpyxl.worksheet.table import Table, TableColumn
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Tabelle1"
names = ["Name", "Count", "Area", "Mean", "Max"]
ws.append(names)
for i in range(1, 11):
    ws.append(["b%d" % i, i, i * 10, i / 2, i * 3])
ws["A12"] = "Summe"
ws["B12"] = "=SUBTOTAL(109,Ergebnisse[Count])"
ws["C12"] = "=SUBTOTAL(109,Ergebnisse[Area])"
t = Table(displayName="Ergebnisse", ref="A1:E12", totalsRowCount=1)
t.tableColumns = [TableColumn(id=i + 1, name=n) for i, n in enumerate(names)]
t.autoFilter = AutoFilter(ref="A1:E11")
t.tableColumns[0].totalsRowLabel = "Summe"
t.tableColumns[1].totalsRowFunction = "sum"
t.tableColumns[2].totalsRowFunction = "sum"
ws.add_table(t)
o = wb.create_sheet("Übersicht")
o["A1"] = "=SUM(Ergebnisse[Count])"
o["A2"] = "=Tabelle1!B5"
variant = sys.argv[2]
if variant == "beside":
    ws["G12"] = "Notiz"
elif variant == "reference":
    o["A3"] = "='Tabelle1'!B12*2"
elif variant == "range":
    ws["B12"] = "=SUM(B2:B11)"
elif variant == "merged":
    ws.merge_cells("G10:H12")
elif variant == "name":
    from openpyxl.workbook.defined_name import DefinedName
    name = DefinedName("Gesamt", attr_text="Tabelle1!$B$12")
    if hasattr(wb.defined_names, "append"):
        wb.defined_names.append(name)
    else:
        wb.defined_names["Gesamt"] = name
elif variant == "empty":
    for column in range(1, 6):
        ws._cells.pop((12, column), None)
    ws["A30"] = "Ende"
wb.save(sys.argv[1])
if variant == "shared":
    # A shared formula whose text names row 10; the cell two rows below it names row 12.
    import shutil, zipfile
    shared = (b'<row r="5"><c r="A5"><f t="shared" ref="A5:A7" si="0">Tabelle1!B10</f></c></row>'
              b'<row r="6"><c r="A6"><f t="shared" si="0"/></c></row>'
              b'<row r="7"><c r="A7"><f t="shared" si="0"/></c></row></sheetData>')
    with zipfile.ZipFile(sys.argv[1]) as zin, zipfile.ZipFile(sys.argv[1] + ".neu", "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == "xl/worksheets/sheet2.xml":
                data = data.replace(b"</sheetData>", shared)
            zout.writestr(item, data)
    shutil.move(sys.argv[1] + ".neu", sys.argv[1])
)PY");
    const QString file = dir.file(QStringLiteral("ergebnisse-%1.xlsx").arg(variant));
    QString error;
    openpyxl::Run(script, {file, variant}, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return file;
}

// New results go above a table's totals row, which moves down with its formulas: the table and its
// filter take the new rows in, so "Summe" and every formula over the table's columns count them.
TEST(WorkbookFilesTest, ResultsGoAboveATablesTotalsRow)
{
    TestDir dir;
    const QString file = TotalsWorkbook(dir, QStringLiteral("plain"));
    QString error;
    auto book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    // As the result writer appends: the first rows that hold nothing, below the totals row.
    for (int row : {13, 14}) {
        ASSERT_FALSE(book->RowHasValue(0, row));
        ASSERT_TRUE(book->SetCell(0, row, 1, QStringLiteral("neu%1").arg(row)));
        ASSERT_TRUE(book->SetCell(0, row, 2, row * 100.0));
        ASSERT_TRUE(book->SetCell(0, row, 7, QStringLiteral("rechts")));   // beyond the table's columns
    }
    ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();

    static const QString script = QStringLiteral(R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Tabelle1"]
t = ws.tables["Ergebnisse"]
print(json.dumps({"ref": t.ref, "filter": t.autoFilter.ref if t.autoFilter else "",
                  "rows": [[ws.cell(r, c).value for c in range(1, 8)] for r in range(11, 16)]}))
)PY");
    const QJsonObject read = QJsonDocument::fromJson(openpyxl::Run(script, {file}, &error)).object();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(read["ref"].toString(), QStringLiteral("A1:E14"));
    EXPECT_EQ(read["filter"].toString(), QStringLiteral("A1:E13"));
    const QJsonArray rows = read["rows"].toArray();
    const QJsonArray expected = {
        QJsonArray{"b10", 10, 100, 5, 30, QJsonValue(), QJsonValue()},
        QJsonArray{"neu13", 1300, QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), "rechts"},
        QJsonArray{"neu14", 1400, QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), "rechts"},
        QJsonArray{"Summe", "=SUBTOTAL(109,Ergebnisse[Count])", "=SUBTOTAL(109,Ergebnisse[Area])", QJsonValue(),
                   QJsonValue(), QJsonValue(), QJsonValue()},
        QJsonArray{QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()},
    };
    EXPECT_EQ(QJsonDocument(rows).toJson().toStdString(), QJsonDocument(expected).toJson().toStdString());

    // Saved again with a further row: it goes above the totals row as well.
    book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    ASSERT_TRUE(book->RowHasValue(0, 14));
    ASSERT_TRUE(book->SetCell(0, 15, 1, QStringLiteral("neu15")));
    ASSERT_TRUE(book->Save(file, &error)) << error.toStdString();
    book = Workbook::Open(file, &error);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->Cell(0, 14, 1), QVariant(QStringLiteral("neu15")));
    EXPECT_EQ(book->Cell(0, 15, 1), QVariant(QStringLiteral("Summe")));
    EXPECT_TRUE(book->HasFormula(0, 15, 2));
}

// Where the totals row cannot move exactly, the save is refused, naming the table, and the file stays
// as it was.
TEST(WorkbookFilesTest, ATotalsRowThatCannotMoveExactlyRefusesTheSave)
{
    struct Case {
        const char* variant;
        const char* why;
    };
    const Case cases[] = {
        {"beside", "cell G12 beside its totals row"},
        {"reference", "a formula of the sheet \"Übersicht\" names a cell"},
        {"range", "the formula of cell B12"},
        {"merged", "a merged range reaches its totals row"},
        {"name", "the defined name \"Gesamt\" names a cell"},
        {"shared", "a formula of the sheet \"Übersicht\" names a cell"},
        {"empty", "its totals row is empty"},
    };
    TestDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        const QString file = TotalsWorkbook(dir, QString::fromLatin1(c.variant));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        QString error;
        auto book = Workbook::Open(file, &error);
        ASSERT_TRUE(book) << error.toStdString();
        ASSERT_TRUE(book->SetCell(0, 13, 1, QStringLiteral("neu")));
        Workbook::SaveRefusal refusal;
        EXPECT_FALSE(book->Save(file, &error, &refusal));
        EXPECT_TRUE(error.contains(QStringLiteral("the table \"Ergebnisse\""))) << error.toStdString();
        EXPECT_EQ(refusal.Kind, Workbook::Fault::TotalsRow);
        EXPECT_EQ(refusal.Table, QStringLiteral("Ergebnisse"));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.why))) << error.toStdString();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
        f.close();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("ergebnisse-") + c.variant).size(), 1);
    }
}

// A save in two steps: Prepare writes the whole new workbook beside the file and holds the lock file,
// the file untouched; Commit puts it in place; Discard, or the workbook's end, leaves the file as it
// was with nothing beside it. A prepare the disk refuses gives the system's error number.
TEST(WorkbookFilesTest, APreparedSaveTouchesNothingUntilItIsCommitted)
{
    TestDir dir;
    const QString file = SmallWorkbook(dir, QStringLiteral("zwei.xlsx"), 10);
    const auto bytes = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto beside = [&dir] {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QByteArray before = bytes();
    const QStringList alone{QStringLiteral("zwei.xlsx")};
    QString error;
    auto book = Workbook::Open(file, &error);
    ASSERT_TRUE(book) << error.toStdString();
    ASSERT_TRUE(book->SetCell(0, 20, 1, QStringLiteral("neu")));

    EXPECT_FALSE(book->Commit(&error)) << "nothing prepared";
    for (const char* end : {"discard", "destroy"}) {
        SCOPED_TRACE(end);
        ASSERT_TRUE(book->Prepare(file, &error, nullptr, true)) << error.toStdString();
        EXPECT_EQ(bytes(), before);
        const QStringList prepared = beside();
        EXPECT_EQ(prepared.size(), 3) << prepared.join(u' ').toStdString();
        EXPECT_TRUE(prepared.contains(QStringLiteral(".~lock.zwei.xlsx#")));
        if (QLatin1String(end) == QLatin1String("discard")) {
            book->Discard();
        } else {
            book.reset();
            book = Workbook::Open(file, &error);
            ASSERT_TRUE(book) << error.toStdString();
            ASSERT_TRUE(book->SetCell(0, 20, 1, QStringLiteral("neu")));
        }
        EXPECT_EQ(bytes(), before);
        EXPECT_EQ(beside(), alone);
    }
    ASSERT_TRUE(book->Prepare(file, &error, nullptr, true)) << error.toStdString();
    ASSERT_TRUE(book->Commit(&error)) << error.toStdString();
    EXPECT_EQ(beside(), alone);
    auto read = Workbook::Open(file, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->Cell(0, 20, 1), QVariant(QStringLiteral("neu")));

    // The disk takes no more bytes (here the size a process may write, which fails as a full disk).
    QByteArray noise(24000, '\0');
    for (char& c : noise)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    ASSERT_TRUE(book->SetCell(0, 21, 1, QString::fromLatin1(noise.toBase64())));
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    Workbook::SaveRefusal refusal;
    const bool prepared = book->Prepare(file, &error, &refusal);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(prepared);
    EXPECT_EQ(refusal.SystemError, EFBIG) << error.toStdString();
    EXPECT_EQ(refusal.Kind, Workbook::Fault::None);
    EXPECT_EQ(beside(), alone);
}

// A row that a save rewrites (a row written to, or one holding a formula) is copied cell by cell, each
// cell up to its real end: markup inside a cell that holds "</c>" (a comment, a processing instruction,
// a CDATA section) and an end tag written with a blank ("</c >") neither cut a cell short nor take its
// neighbour into it.
TEST(WorkbookMarkupTest, RowsRewrittenKeepEveryCellWhateverItsMarkup)
{
    struct Case {
        const char* what;
        const char* cellB;   // the markup of cell B of a row, "@" standing for the row
        QVariant valueB;
    };
    const Case cases[] = {
        {"a comment after the value", R"(<c r="B@"><v>5</v><!--</c>--></c>)", 5.0},
        {"a processing instruction", R"(<c r="B@"><v>5</v><?keep </c>?></c>)", 5.0},
        {"an end tag with a blank", R"(<c r="B@"><v>5</v></c >)", 5.0},
        {"an end tag with a line end", "<c r=\"B@\"><v>5</v></c\n>", 5.0},
        {"a CDATA section", R"(<c r="B@" t="inlineStr"><is><t><![CDATA[a</c>b]]></t></is></c>)", QStringLiteral("a</c>b")},
        {"a self-closing cell", R"(<c r="B@" s="0"/>)", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto row = [&c](int r) {
            const QByteArray n = QByteArray::number(r);
            QByteArray b(c.cellB);
            return "<row r=\"" + n + "\"><c r=\"A" + n + "\"><f>1+1</f><v>2</v></c>" + b.replace('@', n) + "<c r=\"C" + n
                + "\"><v>6</v></c></row>";
        };
        // Row 1 holds a formula; row 5 is written to, in column A (a formula there is written over) and C.
        const QByteArray sheet = SheetXml(row(1) + row(5));
        QString error;
        auto book = Workbook::Read(ZipParts(OneSheetWorkbook(sheet)), &error);
        ASSERT_TRUE(book) << error.toStdString();
        ASSERT_TRUE(book->SetCell(0, 5, 1, QStringLiteral("neu")));
        ASSERT_TRUE(book->SetCell(0, 5, 3, 7.0));
        const QByteArray packed = book->Pack(&error);
        ASSERT_FALSE(packed.isEmpty()) << error.toStdString();
        auto again = Workbook::Read(packed, &error);
        ASSERT_TRUE(again) << error.toStdString();
        EXPECT_TRUE(again->HasFormula(0, 1, 1));
        EXPECT_EQ(again->Cell(0, 1, 2, &error), c.valueB) << error.toStdString();
        EXPECT_EQ(again->Cell(0, 1, 3), QVariant(6.0));
        EXPECT_EQ(again->Cell(0, 5, 1), QVariant(QStringLiteral("neu")));
        EXPECT_EQ(again->Cell(0, 5, 2), c.valueB);
        EXPECT_EQ(again->Cell(0, 5, 3), QVariant(7.0));
        EXPECT_EQ(again->Cell(0, 5, 4), QVariant());
    }
}

}  // namespace
