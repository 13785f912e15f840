#pragma once
// The scale settings every consumer of a scale shares: the record, the grids, the histogram, the detail
// view, the saved files and the report table. With units means that the options ask for units and the
// scale (pixels per unit) is a number above 0; a scale of 0 or below counts as no units, so nothing is
// ever divided by it.
#include <QString>
#include <cmath>

class TFormOptions;

struct ScaleSettings {
    bool UseUnit = false;   // CheckBoxUseUnit
    double Measure = 1.0;   // TFormOptions::Measure, pixels per unit
    QString UnitEntry;      // the selected item of ComboBoxMeasureUnit ("Pixel/mm")

    static ScaleSettings FromOptions(const TFormOptions& options);
    // The same for the options dialog in use; no units without one.
    static ScaleSettings FromOptions(const TFormOptions* options);
    bool WithUnits() const { return UseUnit && Measure > 0 && std::isfinite(Measure); }
    // The scale to divide by: Measure with units, else 1.
    double Scale() const { return WithUnits() ? Measure : 1.0; }
    // With units the unit entry without its first six characters ("mm" from "Pixel/mm"), else "px".
    QString ShortUnit() const;
};
