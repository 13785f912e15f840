#pragma once
// The printers of a test: their names, a default one, the state of each queue, and printers that
// write PDF files into the test's folder with the hard margins a printer's driver declares. It
// installs itself on construction and restores the machine's printers on destruction.
#include "report/engine/Printers.h"

#include <QDir>
#include <QPageLayout>
#include <QPrinter>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// A printer with hard margins, as a driver sets one up: whatever layout it is given, its paper gets
// the printer's minimum margins, and a layout in the standard mode keeps margins at least that wide
// (so that its origin moves inside them). It prints into a PDF file.
class HardMarginPrinter : public QPrinter {
public:
    HardMarginPrinter(const QMarginsF& hardMm, const QString& file) : QPrinter(QPrinter::HighResolution), m_hard(hardMm)
    {
        setOutputFormat(QPrinter::PdfFormat);
        setOutputFileName(file);
        setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, hardMm, QPageLayout::Millimeter));
    }
    bool setPageLayout(const QPageLayout& layout) override
    {
        QPageLayout driven = layout;
        driven.setUnits(QPageLayout::Millimeter);
        driven.setMinimumMargins(m_hard);
        return QPrinter::setPageLayout(driven);
    }

private:
    QMarginsF m_hard;
};

class FakePrinters : public PrinterSystem {
public:
    struct Queue {
        QString name;
        PrinterStatus status;
        QMarginsF hard;   // mm
    };

    explicit FakePrinters(const QString& folder) : m_folder(folder) { m_previous = Printers::Install(this); }
    ~FakePrinters() override { Printers::Install(m_previous); }
    FakePrinters(const FakePrinters&) = delete;
    FakePrinters& operator=(const FakePrinters&) = delete;

    // A ready queue with the hard margins of an ordinary laser printer (18 pt).
    FakePrinters& add(const QString& name, PrinterStatus::Kind kind = PrinterStatus::Ready, const QString& reason = {},
                      double hardMm = 6.35)
    {
        queues.push_back({name, {kind, reason}, QMarginsF(hardMm, hardMm, hardMm, hardMm)});
        return *this;
    }
    void remove(const QString& name)
    {
        std::erase_if(queues, [&name](const Queue& q) { return q.name == name; });
        if (byDefault == name)
            byDefault.clear();
    }

    QStringList names() const override
    {
        QStringList out;
        for (const auto& q : queues)
            out << q.name;
        return out;
    }
    QString defaultName() const override { return byDefault; }
    PrinterStatus status(const QString& name) const override
    {
        for (const auto& q : queues)
            if (q.name == name)
                return q.status;
        return {PrinterStatus::Missing, {}};
    }
    std::unique_ptr<QPrinter> open(const QString& name) const override
    {
        QMarginsF hard;
        for (const auto& q : queues)
            if (q.name == name)
                hard = q.hard;
        const QString file = QDir(m_folder).filePath(QStringLiteral("%1-%2.pdf").arg(name.isEmpty() ? "none" : name).arg(++m_count));
        opened << name;
        files << file;
        return std::make_unique<HardMarginPrinter>(hard, file);
    }

    std::vector<Queue> queues;
    QString byDefault;
    // The printers opened, in order, and the files they print into.
    mutable QStringList opened;
    mutable QStringList files;

private:
    QString m_folder;
    PrinterSystem* m_previous = nullptr;
    mutable int m_count = 0;
};
