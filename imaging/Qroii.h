#pragma once
// The integer region: a value region of int values.
#include "imaging/Qfilterset.h"
#include "imaging/Qlisttemplate.h"
#include "imaging/Qroitemplate.h"
#include "imaging/Qroiu.h"

#include <QString>
#include <memory>

class TQROII : public TQROITemplate<int> {
public:
    TQROII(int width, int height);    // mask and values of 0 elements
    TQROII(const TQROII& source);     // deep copy
    ~TQROII() override;

    // Draws ToByteRegion(0, 0) (nothing without a target).
    void Draw(QImage* target) override;
    TQROII* NewInstance(int width, int height) const override;

    // See TQROID for these.
    virtual std::unique_ptr<TQListTemplate<TQROII>> SplitByLabel(char connectivity) const;
    virtual bool Gradient(bool all);
    virtual bool BoxMean(int radius, bool all);
    // Linear stretch of the set values onto 0 .. hi - lo, truncated; false when hi <= lo; true and
    // no change when the set values are all equal (or none is set).
    virtual bool Rescale(int lo, int hi);
    virtual bool RadialRemap(double k);
    virtual void SaveAsText(const QString& fileName) const;

    // A byte region of the same size, offset and mask: set elements get
    // trunc((clamp(v, lo, hi) - lo) 255 / (hi - lo)), others 0. When hi <= lo the range is that of
    // the set values, widened by one when they are all equal.
    std::unique_ptr<TQROIU> ToByteRegion(int lo, int hi) const;

    // Every set element := the largest |response| of the kernels of set at it (the response being the
    // sum of kernel cell x value over the kernel's non-zero cells placed centred at the element, cells
    // outside the region skipped; the first kernel wins ties, a response of 0 never wins). With a
    // winner region (of this size) its mask is cleared, and every element that has a winning kernel
    // gets mask 1 and the kernel's Id. Unset elements keep their values. False (nothing changed)
    // without a set, or with a winner region of another size; true otherwise.
    bool ApplyFilterSet(const TQFilterSet* set, TQROII* winner);
};
