#pragma once
// The round trip both workbook targets check.
#include <QByteArray>

// Opens the bytes as a workbook; when they open, reads a corner of every sheet (at most eight), writes
// a row below the last one, packs the workbook and opens the result: it must open, with the same
// values in that corner and the new row in place.
void CheckWorkbookRoundTrip(const QByteArray& bytes);
