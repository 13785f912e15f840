// Workbooks as raw bytes. A workbook that opens can be written into and packed, and what is packed
// opens again with the same cells.
#include "fuzz/FuzzTarget.h"
#include "fuzz/WorkbookCheck.h"

FUZZ_TARGET(workbook)
{
    CheckWorkbookRoundTrip(Fuzz::Bytes(data, size));
    return 0;
}
