#pragma once
// What the host tests print: a small list project as a user would have saved it from the designer,
// and a table of three objects in the host's own TDataFrame.
#include "analysis/Dataframe.h"

#include <utility>

inline constexpr const char* kObjectsProject = R"({
    "format": "Quorbis report project", "version": 1, "type": 2,
    "page": {"size": "A4", "landscape": false, "margins": [15, 15, 15, 15]},
    "texts": [{"x": 15, "y": 15, "width": 180, "height": 8, "text": "Picture {FileName}: {Count} objects"}],
    "table": {"top": 30, "columns": [{"field": "Size", "header": "Size", "width": 30},
                                     {"field": "Status", "header": "Status", "width": 30}]}
})";

// Columns "Size" and "Status": 812 Auto, 1290 ManualIncl, 455 Auto.
inline void FillObjectTable(TDataFrame& table)
{
    table.AddCol("Size");
    table.AddCol("Status");
    for (const auto& [size, status] : {std::pair{"812", "Auto"}, {"1290", "ManualIncl"}, {"455", "Auto"}}) {
        const int r = table.AddRow();
        table.Cell(0, r)->Value = size;
        table.Cell(1, r)->Value = status;
    }
}
