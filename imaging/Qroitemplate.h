#pragma once
// A region of interest that carries a value per element: the binary mask of TQROIL (which elements
// belong to the region) plus a plane of values of type T of the same size, indexed [x][y].
//
// Three instances exist, each the base of one final region class: double (TQROID), int (TQROII) and
// unsigned char (TQROIU). Results of floating-point computations are converted to T by ToElement:
// int truncates toward zero (saturating out of range, NaN giving 0); the byte instance truncates and
// keeps only the low 8 bits (no clamping, NaN giving 0).
//
// Operations taking a flag all work on the elements whose mask is set (non-zero), or on every element
// when all is true. Planes start at 0.
#include "imaging/Qplane.h"
#include "imaging/Qroil.h"
#include "imaging/Qstatus.h"

#include <QImage>
#include <QFile>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// The low 8 bits of trunc(v), formed through a 64-bit integer (values beyond its range saturate);
// NaN gives 0.
inline unsigned char LowByteOf(double v)
{
    if (std::isnan(v))
        return 0;
    const double t = std::trunc(v);
    std::int64_t i;
    if (t >= 9223372036854775807.0)
        i = std::numeric_limits<std::int64_t>::max();
    else if (t <= -9223372036854775808.0)
        i = std::numeric_limits<std::int64_t>::min();
    else
        i = static_cast<std::int64_t>(t);
    return static_cast<unsigned char>(static_cast<std::uint64_t>(i) & 0xFFu);
}

// A floating-point result as an element of type T (see the header comment).
template <class T>
inline T ToElement(double v)
{
    if constexpr (std::is_same_v<T, double>)
        return v;
    else if constexpr (std::is_same_v<T, unsigned char>)
        return LowByteOf(v);
    else
        return static_cast<T>(TruncToInt(v));
}

// An integer result as an element of type T: integer types keep the low bits (two's complement).
template <class T>
inline T WrapElement(std::int64_t v)
{
    if constexpr (std::is_same_v<T, double>)
        return static_cast<double>(v);
    else
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(static_cast<std::uint64_t>(v)));
}

template <class T>
class TQROITemplate : public TQROIL {
public:
    using ValueType = T;

    TQPlane<T> Values;   // [x][y]; null when the region has no plane

    TQROITemplate() = default;   // 0 x 0, no planes
    // Mask and values of width x height, all 0 (a negative size is taken as 0).
    TQROITemplate(int width, int height) : TQROIL(width, height), Values(Width, Height) {}
    // Surface link, offsets, size, mask and values (deep).
    TQROITemplate(const TQROITemplate& source) : TQROIL(source), Values(source.Values.Copy()) {}
    ~TQROITemplate() override = default;

    // Offsets, size and mask of source (TQROIL::Assign). The values stay as they are when the size is
    // unchanged; a new size gets a new value plane of 0 elements. True.
    bool Assign(TQObject* source) override
    {
        const int width = Width, height = Height;
        TQROIL::Assign(source);
        if (Width != width || Height != height || Values.IsNull() != Mask.IsNull())
            Values.Allocate(Width, Height);
        return true;
    }
    // New size, new mask and value planes (0 elements).
    void SetSize(int width, int height) override
    {
        TQROIL::SetSize(width, height);
        Values.Allocate(Width, Height);
    }

    // Mask element and value (x, y) := source's (sx, sy). Both positions must lie inside.
    virtual void CopyPixel(const TQROITemplate* source, int x, int y, int sx, int sy)
    {
        Mask[x][y] = source->Mask[sx][sy];
        Values[x][y] = source->Values[sx][sy];
    }
    // Offsets, size, mask and values of source (deep); true (false for null, nothing changed).
    virtual bool AssignAll(const TQROITemplate* source)
    {
        if (!source)
            return false;
        TQPlane<T> values = source->Values.Copy();
        TQROIL::Assign(const_cast<TQROITemplate*>(source));
        Values = std::move(values);
        return true;
    }
    // As Overlay, placed by the offsets, copying mask and value together through CopyPixel: only
    // elements whose source mask is set, or with all every overlapping element. True.
    virtual bool Paste(const TQROITemplate* source, bool all)
    {
        if (!source || !Mask || !source->Mask)
            return true;
        const int dx = OffsetX - source->OffsetX;
        const int dy = OffsetY - source->OffsetY;
        const int x0 = std::max(0, -dx), x1 = std::min(Width, source->Width - dx);
        const int y0 = std::max(0, -dy), y1 = std::min(Height, source->Height - dy);
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y)
                if (all || source->Mask[x + dx][y + dy])
                    CopyPixel(source, x, y, x + dx, y + dy);
        return true;
    }
    // value := value where counted; true.
    virtual bool SetValue(T value, bool all)
    {
        ForCounted(all, [&](int x, int y) { Values[x][y] = value; });
        return true;
    }
    // Smallest and largest counted value; false (outputs untouched) when no element counts.
    virtual bool MinMax(T& min, T& max, bool all) const
    {
        bool any = false;
        T lo{}, hi{};
        for (int x = 0; x < Width && Mask; ++x) {
            for (int y = 0; y < Height; ++y) {
                if (!all && !Mask[x][y])
                    continue;
                const T v = Values[x][y];
                if (!any) {
                    lo = hi = v;
                    any = true;
                } else {
                    if (v < lo)
                        lo = v;
                    if (v > hi)
                        hi = v;
                }
            }
        }
        if (any) {
            min = lo;
            max = hi;
        }
        return any;
    }
    // Every value := -value, mask ignored; true.
    virtual bool Negate()
    {
        T* v = Values.Block();
        for (size_t i = 0, n = Values.Count(); i < n; ++i) {
            if constexpr (std::is_same_v<T, double>)
                v[i] = -v[i];
            else
                v[i] = WrapElement<T>(-std::int64_t(v[i]));
        }
        return true;
    }
    // Element by element at the same (x, y) (offsets are not used): where both masks are set, or
    // everywhere with all, value := value - other's; elsewhere this mask element := 0. False (nothing
    // changed) when other is missing or smaller than this region.
    virtual bool Subtract(const TQROITemplate* other, bool all)
    {
        return Combine(other, all, [](T a, T b) {
            if constexpr (std::is_same_v<T, double>)
                return a - b;
            else
                return WrapElement<T>(std::int64_t(a) - std::int64_t(b));
        });
    }
    // The rule of Subtract with the sum.
    virtual bool Add(const TQROITemplate* other, bool all)
    {
        return Combine(other, all, [](T a, T b) {
            if constexpr (std::is_same_v<T, double>)
                return a + b;
            else
                return WrapElement<T>(std::int64_t(a) + std::int64_t(b));
        });
    }
    // value := ToElement(value + s) where counted; the mask is not changed; true.
    virtual bool AddScalar(double s, bool all)
    {
        ForCounted(all, [&](int x, int y) { Values[x][y] = ToElement<T>(double(Values[x][y]) + s); });
        return true;
    }
    // The rule of Subtract with the product.
    virtual bool Multiply(const TQROITemplate* other, bool all)
    {
        return Combine(other, all, [](T a, T b) {
            if constexpr (std::is_same_v<T, double>)
                return a * b;
            else
                return WrapElement<T>(std::int64_t(a) * std::int64_t(b));
        });
    }
    // value := ToElement(value * s) where counted; true.
    virtual bool MultiplyScalar(double s, bool all)
    {
        ForCounted(all, [&](int x, int y) { Values[x][y] = ToElement<T>(double(Values[x][y]) * s); });
        return true;
    }

    // Corner-aligned resampling of values and mask to width x height (mode 0 bilinear, 1 nearest).
    // The values are resampled column by column with the status object's slot 2 (a stop leaves the
    // remaining columns 0); then the mask through TQROIL::Resize, which sets Width and Height. An
    // undefined mode is reported once (by the mask's resampling) and leaves 0 elements.
    void Resize(int width, int height, char mode) override
    {
        width = std::max(0, width);
        height = std::max(0, height);
        TQPlane<T> plane(width, height);
        if (plane && Values && (mode == 0 || mode == 1)) {
            TQStatus* status = EnsureQStatus();
            status->SetProgress(2, 0, width - 1, 0);
            for (int i = 0; i < width; ++i) {
                if (status->StepDue(i) && status->StepProgress(2, i))
                    break;
                const double x = ResamplePosition(Width, i, width);
                T* column = plane[i];
                for (int j = 0; j < height; ++j) {
                    const double y = ResamplePosition(Height, j, height);
                    column[j] = mode == 0 ? SampleBilinearValue(x, y) : SampleNearestValue(x, y);
                }
            }
        }
        Values = std::move(plane);
        TQROIL::Resize(width, height, mode);
    }
    // Resize(trunc(Width * factor + 0.5), trunc(Height * factor + 0.5), mode): the size is rounded.
    void Scale(double factor, char mode) override
    {
        Resize(TruncToInt(Width * factor + 0.5), TruncToInt(Height * factor + 0.5), mode);
    }
    // Resize(trunc(Width * fx + 0.5), trunc(Height * fy + 0.5), mode).
    virtual void ScaleXY(double fx, double fy, char mode)
    {
        Resize(TruncToInt(Width * fx + 0.5), TruncToInt(Height * fy + 0.5), mode);
    }
    // Turns values and mask by angle degrees, anticlockwise on screen. 0, 90, 180 and 270 (after
    // bringing the angle into [0, 360)) are exact; other angles resample into the turned bounding box
    // (slot 5 of the status object), elements outside the turned source getting mask 0 and value 0.
    // A non-finite angle changes nothing.
    void Rotate(double angle, char mode) override
    {
        if (!NormaliseDegrees(angle))
            return;
        if (angle == 0 || angle == 90 || angle == 180 || angle == 270) {
            TQROIL::Rotate(angle, mode);   // through Flip180 and Rotate90or270, values included
            return;
        }
        int width, height;
        RotatedSize(angle, width, height);
        TQPlane<T> plane(width, height);
        if (plane && Values && (mode == 0 || mode == 1)) {
            TQStatus* status = EnsureQStatus();
            status->SetProgress(5, 0, width - 1, 0);
            RotateIntoPlane(
                plane, width, height, Width, Height, angle,
                [&](double sx, double sy) {
                    return mode == 0 ? SampleBilinearValue(sx, sy) : SampleNearestValue(sx, sy);
                },
                [&](int i) { return status->StepDue(i) && status->StepProgress(5, i); });
        }
        Values = std::move(plane);
        TQROIL::Rotate(angle, mode);
    }
    void Rotate90or270(int angle) override
    {
        const int k = ((angle % 360) + 360) % 360;
        if ((k == 90 || k == 270) && Values)
            Values = QuarterTurnPlane(Values, Width, Height, k);
        TQROIL::Rotate90or270(angle);
    }
    void Flip180() override
    {
        if (Values)
            std::reverse(Values.Block(), Values.Block() + Values.Count());
        TQROIL::Flip180();
    }
    // Takes the size of bitmap, sets the whole mask and reads one channel per element: 1 red, 2 green,
    // 3 blue, any other the integer mean of the three. The picture is read as 32-bit colours, whatever
    // its format. Columns are read left to right with the status object's slot 3; a stop leaves the
    // remaining columns 0. False (nothing changed) without a picture.
    virtual bool LoadFromBitmap(const QImage* bitmap, int channel)
    {
        if (!bitmap || bitmap->isNull())
            return false;
        const QImage image = bitmap->format() == QImage::Format_RGB32 || bitmap->format() == QImage::Format_ARGB32
                                 ? *bitmap
                                 : bitmap->convertToFormat(QImage::Format_RGB32);
        SetSize(image.width(), image.height());
        Fill(1);
        TQStatus* status = EnsureQStatus();
        status->SetProgress(3, 0, Width - 1, 0);
        std::vector<const QRgb*> lines(static_cast<size_t>(Height));
        for (int y = 0; y < Height; ++y)
            lines[size_t(y)] = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < Width; ++x) {
            if (status->StepDue(x) && status->StepProgress(3, x))
                break;
            T* column = Values[x];
            for (int y = 0; y < Height; ++y) {
                const QRgb pixel = lines[size_t(y)][x];
                int v;
                switch (channel) {
                case 1: v = qRed(pixel); break;
                case 2: v = qGreen(pixel); break;
                case 3: v = qBlue(pixel); break;
                default: v = (qBlue(pixel) + qGreen(pixel) + qRed(pixel)) / 3; break;
                }
                column[y] = static_cast<T>(v);
            }
        }
        return true;
    }

    // Sampling of the values at a source position (see Resize), converted to T.
    T SampleBilinearValue(double x, double y) const
    {
        return ToElement<T>(SampleBilinearPlane(Values, Width, Height, x, y));
    }
    T SampleNearestValue(double x, double y) const { return SampleNearestPlane(Values, Width, Height, x, y); }

protected:
    // f(x, y) for every counted element.
    template <class F>
    void ForCounted(bool all, F&& f)
    {
        if (!Values || !Mask)
            return;
        for (int x = 0; x < Width; ++x)
            for (int y = 0; y < Height; ++y)
                if (all || Mask[x][y])
                    f(x, y);
    }

    // The element rule of Subtract, Add and Multiply with op(value, other's value).
    template <class Op>
    bool Combine(const TQROITemplate* other, bool all, Op op)
    {
        if (!OtherCovers(other))
            return false;
        for (int x = 0; x < Width && Mask; ++x) {
            for (int y = 0; y < Height; ++y) {
                if (all || (Mask[x][y] && other->Mask[x][y]))
                    Values[x][y] = op(Values[x][y], other->Values[x][y]);
                else
                    Mask[x][y] = 0;
            }
        }
        return true;
    }
    // True when other exists and is at least as wide and as high as this region.
    bool OtherCovers(const TQROITemplate* other) const
    {
        return other && other->Width >= Width && other->Height >= Height &&
               (Width == 0 || Height == 0 || (other->Mask && other->Values));
    }

    // The operations the final region classes share.

    // One region of class R per labelled component (labels and order of TQROIL::Label), each the
    // component's box placed at its picture position, the component's elements copied with CopyPixel;
    // elements of other components get mask 0 and value 0.
    template <class R, class L>
    std::unique_ptr<L> SplitByLabelInto(char connectivity) const
    {
        TQPlane<int> labels;
        std::vector<int> xMin, xMax, yMin, yMax;
        int count = 0;
        Label(labels, xMin, xMax, yMin, yMax, count, connectivity);
        auto list = std::make_unique<L>();
        for (int k = 1; k < count; ++k) {
            const size_t kk = size_t(k);
            if (xMax[kk] < xMin[kk])
                continue;
            R* region = new R(xMax[kk] - xMin[kk] + 1, yMax[kk] - yMin[kk] + 1);
            list->Add(region);
            region->OffsetX = xMin[kk] + OffsetX;
            region->OffsetY = yMin[kk] + OffsetY;
            for (int x = 0; x < region->Width; ++x) {
                for (int y = 0; y < region->Height; ++y) {
                    if (labels[xMin[kk] + x][yMin[kk] + y] == k)
                        region->CopyPixel(this, x, y, xMin[kk] + x, yMin[kk] + y);
                    else
                        region->Mask[x][y] = 0;
                }
            }
        }
        return list;
    }

    // For every counted element the larger of the available differences |v(x - 1, y) - v(x + 1, y)|
    // and |v(x, y - 1) - v(x, y + 1)| (a difference is available when both neighbours lie inside and
    // are set, or with all whatever their mask; double differences are truncated to integers); an
    // element without any gets mask 0. True.
    bool GradientValues(bool all)
    {
        if (!Mask || !Values)
            return true;
        const TQPlane<unsigned char> mask = Mask.Copy();
        const TQPlane<T> values = Values.Copy();
        const auto usable = [&](int x, int y) { return all || mask[x][y] != 0; };
        const auto difference = [&](T a, T b) -> double {
            if constexpr (std::is_same_v<T, double>)
                return std::trunc(std::fabs(a - b));
            else
                return double(std::llabs(std::int64_t(a) - std::int64_t(b)));
        };
        for (int x = 0; x < Width; ++x) {
            for (int y = 0; y < Height; ++y) {
                if (!usable(x, y))
                    continue;
                bool any = false;
                double best = 0;
                if (x > 0 && x + 1 < Width && usable(x - 1, y) && usable(x + 1, y)) {
                    best = difference(values[x - 1][y], values[x + 1][y]);
                    any = true;
                }
                if (y > 0 && y + 1 < Height && usable(x, y - 1) && usable(x, y + 1)) {
                    const double d = difference(values[x][y - 1], values[x][y + 1]);
                    if (!any || d > best)
                        best = d;
                    any = true;
                }
                if (any)
                    Values[x][y] = ToElement<T>(best);
                else
                    Mask[x][y] = 0;
            }
        }
        return true;
    }

    // Two passes of a running mean over the window of radius elements on either side, first along
    // the rows (status slot 1; a stop ends this pass), then along the columns. Only elements whose
    // mask is 1 contribute; an element with mask 1 (or every element with all) whose window holds a
    // contributor gets sum / count + 0.5 (truncated for integer types; for double the running sum is
    // truncated to an integer after every change and the mean plus 0.5 is stored) and mask 1.
    // False (no change) for a radius of 0 or less.
    bool BoxMeanValues(int radius, bool all)
    {
        if (radius <= 0)
            return false;
        if (!Mask || !Values)
            return true;
        TQPlane<unsigned char> mask = Mask.Copy();
        TQPlane<T> values = Values.Copy();
        TQStatus* status = EnsureQStatus();
        const auto pass = [&](bool alongRows) {
            const int lines = alongRows ? Height : Width;
            const int length = alongRows ? Width : Height;
            if (alongRows)
                status->SetProgress(1, 0, Height - 1, 0);
            for (int line = 0; line < lines; ++line) {
                if (alongRows && status->StepDue(line) && status->StepProgress(1, line))
                    break;
                const auto at = [&](int p, auto& plane) -> auto& {
                    return alongRows ? plane[p][line] : plane[line][p];
                };
                int first = 0;
                while (first < length && !(all || at(first, mask) != 0))
                    ++first;
                using Sum = std::conditional_t<std::is_same_v<T, double>, double, std::int64_t>;
                Sum sum = 0;
                std::int64_t count = 0;
                const auto change = [&](int q, int sign) {
                    if (q < 0 || q >= length || at(q, mask) != 1)
                        return;
                    if constexpr (std::is_same_v<T, double>)
                        sum = std::trunc(sum + sign * at(q, values));
                    else
                        sum += sign * std::int64_t(at(q, values));
                    count += sign;
                };
                for (int p = first; p < length; ++p) {
                    if (p == first) {
                        for (int q = p - radius; q <= p + radius; ++q)
                            change(q, 1);
                    } else {
                        change(p - radius - 1, -1);
                        change(p + radius, 1);
                    }
                    if ((all || at(p, mask) == 1) && count > 0) {
                        const double mean = double(sum) / double(count) + 0.5;
                        if (alongRows) {
                            Values[p][line] = ToElement<T>(mean);
                            Mask[p][line] = 1;
                        } else {
                            Values[line][p] = ToElement<T>(mean);
                            Mask[line][p] = 1;
                        }
                    }
                }
            }
        };
        pass(true);
        mask = Mask.Copy();
        values = Values.Copy();
        pass(false);
        return true;
    }

    // False (no change) when hi <= lo. Otherwise, with (min, max) of the set values: nothing changes
    // when there is none or max <= min; else every set value v := (v - min) (hi - lo) / (max - min)
    // (truncated for integer types), spanning 0 .. hi - lo. True.
    bool RescaleValues(T lo, T hi)
    {
        if (!(hi > lo))
            return false;
        T min, max;
        if (!MinMax(min, max, false) || !(max > min))
            return true;
        ForCounted(false, [&](int x, int y) {
            T& v = Values[x][y];
            if constexpr (std::is_same_v<T, double>)
                v = (v - min) * (hi - lo) / (max - min);
            else
                // The product of two spans of up to 2^32 needs more than 64 bits; the quotient fits.
                v = WrapElement<T>(std::int64_t(__int128(std::int64_t(v) - min) * (std::int64_t(hi) - lo) /
                                                (std::int64_t(max) - min)));
        });
        return true;
    }

    // Radial distortion about the centre (Width / 2, Height / 2): every element at distance r moves
    // to distance r + k r^3 along its ray; a target inside the region gets the value and mask 1.
    // Elements nothing reaches keep mask 0 and their old value. True.
    bool RadialRemapValues(double k)
    {
        if (!Mask || !Values)
            return true;
        const TQPlane<T> values = Values.Copy();
        Fill(0);
        const int cx = Width / 2, cy = Height / 2;
        for (int x = 0; x < Width; ++x) {
            for (int y = 0; y < Height; ++y) {
                const double dx = x - cx, dy = y - cy;
                const double r = std::sqrt(dx * dx + dy * dy);
                double fx = cx, fy = cy;
                if (r > 0) {
                    const double moved = k * r * r * r + r;
                    fx = dx * moved / r + cx;
                    fy = dy * moved / r + cy;
                }
                // trunc lands inside exactly when -1 < f < size; NaN fails both tests
                if (!(fx > -1.0 && fx < Width && fy > -1.0 && fy < Height))
                    continue;
                const int tx = static_cast<int>(fx), ty = static_cast<int>(fy);
                Values[tx][ty] = values[x][y];
                Mask[tx][ty] = 1;
            }
        }
        return true;
    }

    // "i\tj\tl\tg\n", then per row j and column i "i\tj\tmask\tvalue\n", the value of a double region
    // with six decimals; numbers always in the C locale. Nothing is written when the file cannot be
    // opened.
    void SaveValuesAsText(const QString& fileName) const
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        std::string text = "i\tj\tl\tg\n";
        char buffer[400];
        const auto number = [&](auto v) {
            std::to_chars_result result;
            if constexpr (std::is_same_v<decltype(v), double>)
                result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
            else
                result = std::to_chars(buffer, buffer + sizeof buffer, v);
            text.append(buffer, result.ptr);
        };
        for (int j = 0; j < Height && Mask; ++j) {
            for (int i = 0; i < Width; ++i) {
                number(i);
                text += '\t';
                number(j);
                text += '\t';
                number(int(Mask[i][j]));
                text += '\t';
                if constexpr (std::is_same_v<T, double>)
                    number(Values[i][j]);
                else
                    number(int(Values[i][j]));
                text += '\n';
            }
            if (text.size() >= (1u << 20)) {
                file.write(text.data(), qint64(text.size()));
                text.clear();
            }
        }
        file.write(text.data(), qint64(text.size()));
    }

    // Paints every set element as a grey pixel of its value into target at (OffsetX + x, OffsetY + y),
    // clipped as TQROIL::Draw (bytes only).
    void DrawGrey(QImage* target) const
    {
        if (!Values)
            return;
        PaintGrey(target, [this](int x, int y) { return int(LowByteOf(double(Values[x][y]))); });
    }
};

extern template class TQROITemplate<double>;
extern template class TQROITemplate<int>;
extern template class TQROITemplate<unsigned char>;
