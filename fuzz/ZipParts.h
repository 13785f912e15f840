#pragma once
// Packs named parts into a zip archive in memory (libzip), for the workbook fuzz target and the tests
// that build small workbooks around a sheet of their own.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <utility>
#include <vector>
#include <zip.h>

using ZipPartList = std::vector<std::pair<std::string, QByteArray>>;

// The archive's bytes; empty when libzip refuses (a name it cannot store).
inline QByteArray ZipParts(const ZipPartList& parts)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!buffer)
        return {};
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
    if (!archive) {
        zip_source_free(buffer);
        return {};
    }
    bool ok = true;
    for (const auto& [name, data] : parts) {
        zip_source_t* part = zip_source_buffer(archive, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        if (!part || zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (part)
                zip_source_free(part);
            ok = false;
            break;
        }
    }
    QByteArray out;
    if (!ok || zip_close(archive) < 0) {
        zip_discard(archive);
    } else if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        out.resize(static_cast<qsizetype>(size));
        if (size <= 0 || zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size)) != size)
            out.clear();
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

// The parts of a one-sheet workbook ("Tabelle1") whose sheet part holds the given markup.
inline ZipPartList OneSheetWorkbook(const QByteArray& sheetXml)
{
    const QByteArray rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    return {
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rels + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + rels + "\">"
         "<sheets><sheet name=\"Tabelle1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rels + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheetXml},
    };
}

// A worksheet part around the given sheetData content.
inline QByteArray SheetXml(const QByteArray& sheetData)
{
    return "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<sheetData>" + sheetData + "</sheetData></worksheet>";
}

// The unpacked bytes of a part of a workbook file.
inline QByteArray PartOf(const QString& file, const char* part)
{
    QByteArray out;
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return out;
    zip_stat_t st;
    if (zip_stat(archive, part, 0, &st) == 0) {
        if (zip_file_t* f = zip_fopen(archive, part, 0)) {
            out.resize(static_cast<qsizetype>(st.size));
            if (zip_fread(f, out.data(), st.size) != static_cast<zip_int64_t>(st.size))
                out.clear();
            zip_fclose(f);
        }
    }
    zip_discard(archive);
    return out;
}
