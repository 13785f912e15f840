#pragma once
// The double region: a value region of double values.
#include "imaging/Qlisttemplate.h"
#include "imaging/Qroitemplate.h"
#include "imaging/Qroiu.h"

#include <QString>
#include <memory>

class TQROID : public TQROITemplate<double> {
public:
    TQROID(int width, int height);    // mask and values of 0 elements
    TQROID(const TQROID& source);     // deep copy
    ~TQROID() override;

    // Draws ToByteRegion(0, 0) (nothing without a target).
    void Draw(QImage* target) override;
    TQROID* NewInstance(int width, int height) const override;

    // One region per connected component (labels and order of TQROIL::SplitComponents), each the
    // component's box at its picture position with the component's masks and values; elements of
    // other components get mask 0. The caller owns the list.
    virtual std::unique_ptr<TQListTemplate<TQROID>> SplitByLabel(char connectivity) const;
    // Every counted element := the larger of its horizontal and vertical central differences, each
    // truncated to an integer; mask 0 where neither is available. True.
    virtual bool Gradient(bool all);
    // Running box mean along rows, then columns (see TQROITemplate::BoxMeanValues). False for a
    // radius of 0 or less.
    virtual bool BoxMean(int radius, bool all);
    // Linear stretch of the set values onto 0 .. hi - lo; false when hi <= lo.
    virtual bool Rescale(double lo, double hi);
    // Radial distortion r' = r + k r^3 about the centre. True.
    virtual bool RadialRemap(double k);
    // "i\tj\tl\tg\n" and one line per element, values with six decimals (C locale).
    virtual void SaveAsText(const QString& fileName) const;

    // A byte region of the same size, offset and mask: set elements get
    // trunc((clamp(v, lo, hi) - lo) 255 / (hi - lo)), others 0. Unless lo < hi the range is that of
    // the set values (a range narrower than 1e-30 widened to max = |max| 1e-5 + 1e-30 + max).
    std::unique_ptr<TQROIU> ToByteRegion(double lo, double hi) const;
};
