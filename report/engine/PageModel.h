#pragma once
// The device-independent page model of a print run: pages of positioned texts and lines in millimetres,
// laid out from a project, the variables and one table line at a time; and its rendering onto any
// paged device (printer, PDF writer, preview).
#include "report/engine/EngineExport.h"
#include "report/engine/Project.h"

#include <QHash>
#include <QRectF>
#include <QString>
#include <functional>
#include <vector>

class QPagedPaintDevice;
class QPainter;

// A defined variable or field: its contents as text and its type (Ll::Type*).
struct QUORBIS_ENGINE_API ReportValue {
    QString contents;
    int type = 0;
};

// Names in the order of their first definition, each defined once; a new definition replaces the old.
class QUORBIS_ENGINE_API ReportValues {
public:
    void clear();
    void define(const QString& name, const QString& contents, int type);
    const ReportValue* find(const QString& name) const;
    const QStringList& names() const { return m_names; }

private:
    QStringList m_names;
    QHash<QString, ReportValue> m_values;
};

struct QUORBIS_ENGINE_API PageItem {
    enum Kind { Text, Line };
    Kind kind = Text;
    QRectF rect;   // mm; a line runs from its top left to its bottom right
    QString text;
    ReportFont font;
    int align = 0;
};

struct QUORBIS_ENGINE_API ReportPage {
    std::vector<PageItem> items;
};

class QUORBIS_ENGINE_API Paginator {
public:
    explicit Paginator(const ReportProject& project);

    // Closes the current page, if any, and starts the next: its text blocks with the variables and,
    // for a list project, the table's header row.
    void startPage(const ReportValues& variables);
    // Lays one table line out of the fields on the current page (starting one when there is none).
    // Ll::RepeatData when it does not fit below the lines already there; a line that does not fit on a
    // page without lines is laid out clipped at the page's bottom margin. Ll::ErrNoTableObject for a
    // project without columns.
    int addLine(const ReportValues& fields, const ReportValues& variables);

    bool hasPage() const { return !m_pages.empty(); }
    const std::vector<ReportPage>& pages() const { return m_pages; }
    std::vector<ReportPage> takePages() { return std::move(m_pages); }

    // Height of one text line of a font, in millimetres.
    static double LineHeight(const ReportFont& font);
    // The text with every "{Name}" replaced: "{Page}" by the page number, other names by the lookup
    // (an unknown name by nothing).
    static QString Expand(const QString& text, int page, const std::function<const ReportValue*(const QString&)>& lookup);
    // The text of a field value in a column: numbers are given the column's decimals when it has some.
    static QString CellText(const ReportColumn& column, const ReportValue* value);

private:
    const ReportProject& m_project;
    std::vector<ReportPage> m_pages;
    double m_y = 0;            // top of the next table line on the current page
    int m_linesOnPage = 0;
};

// Renders the pages onto a paged device whose page layout the caller has set (no margins): mm are
// converted with the device's resolution. The painter must be active on the device.
QUORBIS_ENGINE_API void RenderPages(QPainter& painter, QPagedPaintDevice& device, const std::vector<ReportPage>& pages);
