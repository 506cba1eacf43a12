/*
 * Stores the settings of one axis and tells the owner when one of them changes. The single-value
 * setters compare the new value with the stored one, write it and call Change, which hands this
 * axis to OnChange. The annotation list setters skip the comparison. Since the field is written
 * before the callback runs, the handler already reads the new value. Some integer settings are
 * normalised on the way in, so a getter can return something other than what was passed.
 */
#include "plotting/Axis.h"

#include <cstdlib>

namespace kplot {

TAxis::TAxis() = default;

// An empty OnChange is allowed: calling an empty std::function would throw, so it is tested first.
void TAxis::Change()
{
    if (OnChange)
        OnChange(this);
}

namespace {
// Returning whether the field was written lets a setter store and decide on notification in one
// expression. Setting a value twice notifies once.
template <class T> bool StoreIfDiffers(T& field, const T& v)
{
    if (field == v)
        return false;
    field = v;
    return true;
}
int Magnitude(int v) { return v < 0 ? -v : v; }
}  // namespace

// Replacing a list notifies even when the new one is equal.
void TAxis::SetCustomAnnotation(const QStringList& v) { customAnnotation_ = v; Change(); }
void TAxis::SetCustomAnnotation2(const QStringList& v) { customAnnotation2_ = v; Change(); }
void TAxis::SetUseCustomAnnotation(bool v) { if (StoreIfDiffers(useCustomAnnotation_, v)) Change(); }
void TAxis::SetUseCustomAnnotation2(bool v) { if (StoreIfDiffers(useCustomAnnotation2_, v)) Change(); }
void TAxis::SetReverseLog(bool v) { if (StoreIfDiffers(reverseLogScale_, v)) Change(); }
void TAxis::SetLabelFont(const TFontStyle& v) { if (StoreIfDiffers(labelFont_, v)) Change(); }
void TAxis::SetAxis2(bool v) { if (StoreIfDiffers(axis2_, v)) Change(); }
void TAxis::SetUseAxis2(bool v) { if (StoreIfDiffers(useAxis2_, v)) Change(); }
void TAxis::SetAxisMatchesFont(bool v) { if (StoreIfDiffers(axisMatchesFont_, v)) Change(); }
void TAxis::SetFont(const TFontStyle& v) { if (StoreIfDiffers(font_, v)) Change(); }
void TAxis::SetFont2(const TFontStyle& v) { if (StoreIfDiffers(font2_, v)) Change(); }
// Only the colour member of the stored style is compared and written; the rest of the font stays.
void TAxis::SetFontColor(TColor c) { if (StoreIfDiffers(font_.Color, c)) Change(); }
void TAxis::SetFont2Color(TColor c) { if (StoreIfDiffers(font2_.Color, c)) Change(); }
void TAxis::SetLabelFontColor(TColor c) { if (StoreIfDiffers(labelFont_.Color, c)) Change(); }
void TAxis::SetAxisLabel(const QString& v) { if (StoreIfDiffers(axisLabel_, v)) Change(); }
void TAxis::SetAxisLabel2(const QString& v) { if (StoreIfDiffers(axisLabel2_, v)) Change(); }
void TAxis::SetOriginLabel(const QString& v) { if (StoreIfDiffers(originLabel_, v)) Change(); }
void TAxis::SetOriginLabel2(const QString& v) { if (StoreIfDiffers(originLabel2_, v)) Change(); }
void TAxis::SetLog(bool v) { if (StoreIfDiffers(logAxis_, v)) Change(); }
void TAxis::SetOrgVal(double v) { if (StoreIfDiffers(originValue_, v)) Change(); }
void TAxis::SetOrgVal2(double v) { if (StoreIfDiffers(originValue2_, v)) Change(); }
// A scale of 0 is ignored: the old value stays and nobody is notified. Negative scales are
// accepted.
void TAxis::SetScale(double v) { if (v != 0 && StoreIfDiffers(scalePerDivision_, v)) Change(); }
void TAxis::SetScale2(double v) { if (v != 0 && StoreIfDiffers(scalePerDivision2_, v)) Change(); }
void TAxis::SetNdivs(int v)
{
    if (v == numberOfDivisions_)
        return;
    // The count is kept at 1 or more: 0 becomes 1 and -4 becomes 4.
    numberOfDivisions_ = v == 0 ? 1 : Magnitude(v);
    Change();
}
// The sign is dropped before storing, so -64 is kept as 64.
void TAxis::SetDivWidth(int v) { if (v != divisionWidth_) { divisionWidth_ = Magnitude(v); Change(); } }
void TAxis::SetNfixed(int v) { if (v != numberOfFixed_) { numberOfFixed_ = Magnitude(v); Change(); } }
void TAxis::SetNdecs(int v) { if (v != numberOfDecimals_) { numberOfDecimals_ = Magnitude(v); Change(); } }
// Unlike its integer neighbours, the exponent keeps its sign.
void TAxis::SetMinExponent(int v) { if (StoreIfDiffers(minExponent_, v)) Change(); }
void TAxis::SetTicLength(int v) { if (v != ticLength_) { ticLength_ = Magnitude(v); Change(); } }
void TAxis::SetNumberOffset(int v) { if (v != numberOffset_) { numberOffset_ = Magnitude(v); Change(); } }
void TAxis::SetLabelOffset(int v) { if (v != axisLabelOffset_) { axisLabelOffset_ = Magnitude(v); Change(); } }
void TAxis::SetAnnotationAngle(TAnnotationAngle v) { if (StoreIfDiffers(annotationAngle_, v)) Change(); }

}  // namespace kplot
