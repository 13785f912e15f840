#pragma once
// The byte region: a value region of unsigned char grey values with a 256-entry lookup table, and
// the list of byte regions. Its arithmetic works on grey levels (results kept within 0 .. 255) in
// place of the template's element arithmetic.
#include "imaging/Qlisttemplate.h"
#include "imaging/Qroitemplate.h"

#include <QString>
#include <array>
#include <memory>

class TQListROIU;

class TQROIU : public TQROITemplate<unsigned char> {
public:
    std::array<unsigned char, 256> LookupTable{};   // all 0 after construction

    TQROIU();                         // 0 x 0, no planes
    TQROIU(int width, int height);    // mask and values of 0 elements
    TQROIU(const TQROIU& source);     // deep copy (the lookup table included)
    ~TQROIU() override;

    // Every set element paints the three bytes of its pixel (OffsetX + x, OffsetY + y) with its value;
    // clipped to target. Nothing without a target.
    void Draw(QImage* target) override;
    TQROIU* NewInstance(int width, int height) const override;

    // value := 255 - value everywhere, mask ignored; true.
    bool Negate() override;
    // Where both masks are set (or with all): value := (value - other) / 2 + 128, the division
    // truncating toward zero (results 1 .. 255); elsewhere this mask := 0. False (nothing changed)
    // when other is missing or smaller.
    bool Subtract(const TQROITemplate* other, bool all) override;
    // A copy of other and this region are each rescaled to 0 .. 127, then where both masks are set (or
    // with all): value := value + the copy's value; elsewhere this mask := 0. False (nothing changed,
    // nothing rescaled) when other is missing or smaller.
    bool Add(const TQROITemplate* other, bool all) override;
    // value := trunc(value + s) limited to 0 .. 255 where counted; true.
    bool AddScalar(double s, bool all) override;
    // The products value x other stretched from [minA minB, maxA maxB] (the MinMax of each region)
    // onto 0 .. 255 where both masks are set (or with all); elsewhere this mask := 0. False (nothing
    // changed) when other is missing or smaller, when either region has no counted element, or when
    // the product range is empty.
    bool Multiply(const TQROITemplate* other, bool all) override;
    // The scaled values trunc(value s) stretched from [trunc(min s), trunc(max s)] onto 0 .. 255 where
    // counted. False (nothing changed) without a counted element or when that range is empty.
    bool MultiplyScalar(double s, bool all) override;

    // One byte region per component (see TQROID::SplitByLabel); the caller owns the list.
    virtual std::unique_ptr<TQListROIU> SplitByLabel(char connectivity) const;
    virtual bool Gradient(bool all);
    // Rank filter: every counted element := the value of rank trunc(n fraction) (0-based, limited to
    // 0 .. n - 1) among the n counted elements of the (2 radius + 1)^2 window clipped to the region;
    // the median for 0.5 (the upper one for an even count). The mask is not changed. Status slot 0, a
    // stop ending the filter. True (a radius of 0 or less changes nothing).
    virtual bool RankFilter(int radius, double fraction, bool all);
    virtual bool BoxMean(int radius, bool all);
    virtual bool Rescale(unsigned char lo, unsigned char hi);
    virtual bool RadialRemap(double k);
    // Every value := LookupTable[value], mask ignored.
    virtual void ApplyLookupTable();
    virtual void SaveAsText(const QString& fileName) const;
};

// The list of byte regions.
class TQListROIU : public TQListTemplate<TQROIU> {
public:
    TQListROIU() = default;
};
