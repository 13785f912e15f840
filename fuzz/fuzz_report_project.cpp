// Report projects: any bytes as a project file. Loading answers 0 or the bad-project code; what loads
// saves and loads again the same; it lays out with every table line placed (or the run fails with its
// code, never with lines missing) and renders into a PDF; the designer, answered with Save, writes a
// project that loads again as the designer held it (or refuses it and writes nothing).
#include "fuzz/FuzzTarget.h"
#include "platform/Dialogs.h"
#include "report/engine/EngineDialogs.h"
#include "report/engine/L10.h"
#include "report/engine/PageModel.h"
#include "report/engine/Project.h"
#include "report/engine/ReportJob.h"

#include <algorithm>
#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Every dialog answered with OK (the designer with Save as it stands).
class Accepting : public DialogService {
public:
    int messageBox(const QString&, const QString&, int) override { return Mb::IdOk; }
    QString openFileName(const FileDialogRequest&) override { return {}; }
    QString saveFileName(const FileDialogRequest&) override { return {}; }
    bool chooseColor(int&) override { return false; }
    int execModal(QObject*) override { return Mr::Ok; }
};

QString json(const ReportProject& p)
{
    return QString::fromUtf8(QJsonDocument(p.toJson()).toJson(QJsonDocument::Compact));
}

}  // namespace

FUZZ_TARGET(report_project)
{
    Fuzz::QuietDialogs();
    const QString file = Fuzz::WriteFile(QStringLiteral("project.lst"), Fuzz::Bytes(data, size));
    ReportProject project;
    QString why;
    const int loaded = ReportProject::Load(file, project, &why);
    FUZZ_CHECK_SAY(loaded == 0 || loaded == Ll::ErrCfgBadFile, QString::number(loaded));
    if (loaded != 0) {
        FUZZ_CHECK(!why.isEmpty());
        return 0;
    }
    FUZZ_CHECK_SAY(project.check().isEmpty(), project.check());

    // Saved and loaded again: the same project.
    const QString saved = Fuzz::FilePath(QStringLiteral("saved.lst"));
    FUZZ_CHECK(project.save(saved) == 0);
    ReportProject again;
    FUZZ_CHECK(ReportProject::Load(saved, again) == 0);
    FUZZ_CHECK_SAY(json(again) == json(project), json(project) + QStringLiteral("\n----\n") + json(again));

    // A new block where the designer puts one: when the page has room, it covers nothing and the
    // project stays valid; every overlap named is one of two things that share a page.
    for (const ReportOverlap& o : project.overlaps())
        FUZZ_CHECK(o.first < project.texts.size()
                   && (o.second == ReportOverlap::Table || (o.second > o.first && o.second < project.texts.size())));
    if (project.texts.size() < ReportProject::MaxItems) {
        ReportTextBlock added;
        added.width = std::min(added.width, project.paperWidth() - project.marginLeft - project.marginRight);
        added.text = QStringLiteral("Text");
        const std::size_t before = project.overlaps().size();
        ReportProject with = project;
        if (with.freePlace(added.width, added.height, added.pages, added.x, added.y)) {
            with.texts.push_back(added);
            FUZZ_CHECK_SAY(with.overlaps().size() == before, QStringLiteral("the free place overlaps"));
            FUZZ_CHECK_SAY(with.check().isEmpty(), with.check());
        }
    }

    // Three lines of the table, with numbers, words and a long word, and a variable for every place.
    ReportValues variables, fields;
    for (const auto& t : project.texts) {
        qsizetype open = -1;
        for (qsizetype i = 0; i < t.text.size() && i < 4096; ++i)
            if (t.text[i] == u'{')
                open = i;
            else if (t.text[i] == u'}' && open >= 0)
                variables.define(t.text.mid(open + 1, i - open - 1), QStringLiteral("value 12345.678"), Ll::TypeText);
    }
    constexpr int kLines = 3;
    Paginator pages(project);
    int placed = 0;
    for (int r = 0; r < kLines; ++r) {
        for (const auto& c : project.columns)
            fields.define(c.field,
                          r == 0 ? QStringLiteral("137.174210013717")
                                 : r == 1 ? QStringLiteral("a few words of text") : QString(70, u'8'),
                          Ll::TypeNumber);
        int rc = pages.addLine(fields, variables);
        if (rc == Ll::RepeatData) {
            if (pages.startPage(variables) == 0)
                rc = pages.addLine(fields, variables);
            FUZZ_CHECK_SAY(rc != Ll::RepeatData, QStringLiteral("a line refused by a new page"));
        }
        if (rc == 0)
            ++placed;
    }
    if (project.type == Ll::ProjectList && !project.columns.empty())
        FUZZ_CHECK_SAY(placed == kLines || pages.error() < 0, QStringLiteral("lines lost without an error"));
    // A page whose text blocks do not fit fails the run too; a failure says why.
    if (pages.error() == 0 && !pages.hasPage())
        pages.startPage(variables);
    FUZZ_CHECK(pages.error() == 0 || (pages.error() == Ll::ErrNoValidPages && !pages.errorText().isEmpty()));
    if (pages.error() == 0) {
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&pdf);
            writer.setPageLayout(project.pageLayout());
            QPainter painter;
            FUZZ_CHECK(painter.begin(&writer));
            FUZZ_CHECK(RenderPages(painter, writer, pages.pages()));
            FUZZ_CHECK(painter.end());
        }
        FUZZ_CHECK(pdf.data().startsWith("%PDF"));
    }

    // The designer, answered with Save: a project that loads again as the designer held it.
    {
        ReportDesigner designer(nullptr, QStringLiteral("Report Designer"), project, variables, fields, false);
        FUZZ_CHECK_SAY(json(designer.project()) == json(project), QStringLiteral("the designer changed the project"));
    }
    Accepting accepting;
    DialogService* previous = Dialogs::Install(&accepting);
    ReportJob job;
    QString designedFile = saved;
    const int designed = job.LlDefineLayout(nullptr, QStringLiteral("Report Designer"), project.type, designedFile);
    Dialogs::Install(previous);
    FUZZ_CHECK_SAY(designed == 0, QString::number(designed) + u' ' + job.LlGetErrorText(designed));
    ReportProject fromDesigner;
    FUZZ_CHECK(ReportProject::Load(saved, fromDesigner) == 0);
    FUZZ_CHECK(json(fromDesigner) == json(project));
    return 0;
}
