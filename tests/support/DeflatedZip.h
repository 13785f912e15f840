#pragma once
// Zip archives written byte by byte, for workbooks whose parts unpack to hundreds of megabytes: a part
// is one block of bytes repeated, deflated once and its compressed form repeated, so that building a
// 450 MB part costs a few milliseconds and half a megabyte. The directory may declare a size other
// than the real one (a lying directory).
#include <QByteArray>
#include <QtEndian>

#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

struct DeflatedPart {
    std::string name;
    QByteArray deflated;   // raw deflate stream
    quint32 crc = 0;
    quint64 size = 0;      // unpacked size
    quint64 declared = 0;  // size the directory declares
};

// A part holding head, then block repeated times, then tail.
inline DeflatedPart RepeatedPart(const std::string& name, const QByteArray& head, const QByteArray& block = {},
                                 int times = 0, const QByteArray& tail = {})
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    auto run = [&z](const QByteArray& in, int flush) {
        QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(in.size())) + 64), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.truncate(out.size() - static_cast<qsizetype>(z.avail_out));
        return out;
    };
    auto crcOf = [](const QByteArray& b) {
        return crc32(0, reinterpret_cast<const Bytef*>(b.constData()), static_cast<uInt>(b.size()));
    };
    // A full flush ends the block on a byte boundary with no reference behind it, so the compressed
    // block may follow itself any number of times.
    DeflatedPart part;
    part.name = name;
    part.deflated = run(head, Z_FULL_FLUSH);
    const QByteArray one = run(block, Z_FULL_FLUSH);
    part.deflated.reserve(part.deflated.size() + one.size() * times + 64);
    uLong crc = crcOf(head);
    const uLong blockCrc = crcOf(block);
    for (int i = 0; i < times; ++i) {
        part.deflated += one;
        crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(block.size()));
    }
    part.deflated += run(tail, Z_FINISH);
    deflateEnd(&z);
    crc = crc32_combine(crc, crcOf(tail), static_cast<z_off_t>(tail.size()));
    part.crc = static_cast<quint32>(crc);
    part.size = static_cast<quint64>(head.size()) + static_cast<quint64>(block.size()) * static_cast<quint64>(times)
        + static_cast<quint64>(tail.size());
    part.declared = part.size;
    return part;
}

// A worksheet part of about megabytes MB: rows of five number cells each, or empty unnumbered rows.
inline DeflatedPart RowsPart(const std::string& name, int megabytes, bool empty = false)
{
    const QByteArray row = empty ? QByteArray("<row/>")
                                 : "<row><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c><c><v>4</v></c><c><v>5</v></c></row>";
    QByteArray block;
    while (block.size() + row.size() <= (1 << 20))
        block += row;
    return RepeatedPart(name, "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>",
                        block, megabytes, "</sheetData></worksheet>");
}

// The archive of the parts (each below 4 GB), deflated, in the order given.
inline QByteArray DeflatedZip(const std::vector<DeflatedPart>& parts)
{
    QByteArray out, directory;
    auto put16 = [](QByteArray& b, quint16 v) {
        const quint16 le = qToLittleEndian(v);
        b.append(reinterpret_cast<const char*>(&le), 2);
    };
    auto put32 = [](QByteArray& b, quint32 v) {
        const quint32 le = qToLittleEndian(v);
        b.append(reinterpret_cast<const char*>(&le), 4);
    };
    for (const DeflatedPart& p : parts) {
        const quint32 offset = static_cast<quint32>(out.size());
        auto common = [&](QByteArray& b) {
            put16(b, 20);   // version needed
            put16(b, 0);    // flags
            put16(b, 8);    // deflate
            put16(b, 0);    // time
            put16(b, 0x21); // date: 1980-01-01
            put32(b, p.crc);
            put32(b, static_cast<quint32>(p.deflated.size()));
            put32(b, static_cast<quint32>(p.declared));
            put16(b, static_cast<quint16>(p.name.size()));
            put16(b, 0);    // extra field
        };
        put32(out, 0x04034b50);
        common(out);
        out.append(p.name.data(), static_cast<qsizetype>(p.name.size()));
        out += p.deflated;

        put32(directory, 0x02014b50);
        put16(directory, 20);   // made by
        common(directory);
        put16(directory, 0);    // comment
        put16(directory, 0);    // disk
        put16(directory, 0);    // internal attributes
        put32(directory, 0);    // external attributes
        put32(directory, offset);
        directory.append(p.name.data(), static_cast<qsizetype>(p.name.size()));
    }
    const quint32 directoryOffset = static_cast<quint32>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<quint16>(parts.size()));
    put16(out, static_cast<quint16>(parts.size()));
    put32(out, static_cast<quint32>(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

// A workbook of the given sheet parts (sheet1.xml, sheet2.xml, ... in xl/worksheets) plus further
// parts, every part deflated as above.
inline QByteArray DeflatedWorkbook(std::vector<DeflatedPart> sheets, std::vector<DeflatedPart> more = {})
{
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QByteArray workbook = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\""
                          + rel + "\"><sheets>";
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(static_cast<qulonglong>(i + 1));
        workbook += "<sheet name=\"" + (i == 0 ? QByteArray("Tabelle1") : "S" + n) + "\" sheetId=\"" + n
                    + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/"
                + QByteArray::fromStdString(sheets[i].name) + "\"/>";
        sheets[i].name = "xl/worksheets/" + sheets[i].name;
    }
    for (const DeflatedPart& p : more)
        if (p.name == "xl/sharedStrings.xml")
            rels += "<Relationship Id=\"rId999\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    std::vector<DeflatedPart> parts = {
        RepeatedPart("_rels/.rels",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                     "</Relationships>"),
        RepeatedPart("xl/workbook.xml", workbook + "</sheets></workbook>"),
        RepeatedPart("xl/_rels/workbook.xml.rels", rels + "</Relationships>"),
    };
    for (auto& p : sheets)
        parts.push_back(std::move(p));
    for (auto& p : more)
        parts.push_back(std::move(p));
    return DeflatedZip(parts);
}
