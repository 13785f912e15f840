#pragma once
// Objects and records for the tests of the gathering, the histogram and the small windows.
#include "analysis/Resultobject.h"
#include "analysis/Singleresult.h"

#include <QLocale>
#include <memory>

// An object as the analysis leaves it: status and analysis status, and every feature set to `value`
// (Size to `size`).
inline TResultObject& AddObject(TSingleResult& r, signed char status, double size, double value = 1.0,
                                signed char analysisStatus = 4, bool atEdge = false)
{
    auto o = std::make_unique<TResultObject>();
    o->Status = status;
    o->AnalysisStatus = analysisStatus;
    o->AtEdge = atEdge;
    o->Size = size;
    o->FormFactor = float(value);
    o->Brightness = float(value);
    for (double* f : {&o->DiamFeretMin, &o->DiamFeretMax, &o->DiamFeretRatio, &o->Perimeter, &o->RadiusOuterCircle,
                      &o->RadiusInnerCircle, &o->RadiiRatio, &o->CircleDiameterFromArea,
                      &o->CircleDiameterFromPerimeter, &o->WadellCircularityShapeRatio, &o->DegreeOfCircularity,
                      &o->HortonCompactnessFactor, &o->TickelRatio, &o->PentlandProjectionSphericityRatio,
                      &o->ModificationRatio, &o->ExtentRatio, &o->ConvexityRatio, &o->RugosityCoefficient,
                      &o->Solidity})
        *f = value;
    r.ResultObjects.push_back(std::move(o));
    return *r.ResultObjects.back();
}

// Sets the default locale for one test and restores it afterwards.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

inline QLocale German()
{
    return QLocale(QLocale::German, QLocale::Germany);
}
