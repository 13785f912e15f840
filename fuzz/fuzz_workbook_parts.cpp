// Workbooks as valid zips of mutated parts: the input holds the sheet part, and after a line "--" the
// shared strings, so that the fuzzer works on the markup and not on the zip. The same round trip as
// for raw bytes.
#include "fuzz/FuzzTarget.h"
#include "fuzz/WorkbookCheck.h"
#include "fuzz/ZipParts.h"

FUZZ_TARGET(workbook_parts)
{
    const QByteArray input = Fuzz::Bytes(data, size);
    const qsizetype split = input.indexOf("\n--\n");
    const QByteArray sheet = split < 0 ? input : input.left(split);
    ZipPartList parts = OneSheetWorkbook(sheet);
    if (split >= 0) {
        parts.emplace_back("xl/sharedStrings.xml", input.mid(split + 4));
        parts[2].second.replace("</Relationships>",
                                "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                                "2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    }
    CheckWorkbookRoundTrip(ZipParts(parts));
    return 0;
}
