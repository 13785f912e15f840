#include "settings/Scale.h"

#include "settings/Options.h"

#include <QCheckBox>
#include <QComboBox>

ScaleSettings ScaleSettings::FromOptions(const TFormOptions& options)
{
    ScaleSettings s;
    s.UseUnit = options.CheckBoxUseUnit && options.CheckBoxUseUnit->isChecked();
    s.Measure = options.Measure;
    s.UnitEntry = options.ComboBoxMeasureUnit ? options.ComboBoxMeasureUnit->currentText() : QString();
    return s;
}

ScaleSettings ScaleSettings::FromOptions(const TFormOptions* options)
{
    return options ? FromOptions(*options) : ScaleSettings{};
}

QString ScaleSettings::ShortUnit() const
{
    return WithUnits() ? UnitEntry.mid(6) : QStringLiteral("px");
}
