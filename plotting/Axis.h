// One scale of the graph: linear or logarithmic, tick spacing in pixels,
// number format, annotation fonts and texts, and a second linear scale.
#pragma once

#include "plotting/GraphTypes.h"

#include <QStringList>
#include <functional>

namespace kplot {

// Plain storage with change notification: nothing is computed or drawn here. Getters only read,
// and writes go through setters so that the rules on values hold and the owner hears of the
// change. Members ending in 2 are held separately from their first counterparts; setting one never
// alters the other.
class TAxis {
public:
    TAxis();
    // A copy would take OnChange along and report its changes to the owner of the source axis.
    // Deleting the copy operations also rules out moves, so an axis has to be held in place or by
    // pointer.
    TAxis(const TAxis&) = delete;
    TAxis& operator=(const TAxis&) = delete;

    // Change notification; the owning graph points it at its Inval.
    std::function<void(TAxis*)> OnChange;
    // Public, so a caller can also trigger a notification without altering a setting.
    void Change();

    // Texts and labels.
    const QStringList& CustomAnnotation() const { return customAnnotation_; }
    // Storing a list does not switch its use on; that is the separate flag below.
    void SetCustomAnnotation(const QStringList& v);
    const QStringList& CustomAnnotation2() const { return customAnnotation2_; }
    void SetCustomAnnotation2(const QStringList& v);
    bool UseCustomAnnotation() const { return useCustomAnnotation_; }
    void SetUseCustomAnnotation(bool v);
    bool UseCustomAnnotation2() const { return useCustomAnnotation2_; }
    void SetUseCustomAnnotation2(bool v);
    bool ReverseLogScale() const { return reverseLogScale_; }
    void SetReverseLog(bool v);
    // The style is returned by reference into this axis, so a later setter call changes what a
    // held reference shows. Copy it to keep the old state.
    const TFontStyle& LabelFont() const { return labelFont_; }
    void SetLabelFont(const TFontStyle& v);
    bool Axis2() const { return axis2_; }
    void SetAxis2(bool v);
    bool UseAxis2() const { return useAxis2_; }
    void SetUseAxis2(bool v);
    bool AxisMatchesFont() const { return axisMatchesFont_; }
    void SetAxisMatchesFont(bool v);
    const TFontStyle& Font() const { return font_; }
    void SetFont(const TFontStyle& v);
    const TFontStyle& Font2() const { return font2_; }
    void SetFont2(const TFontStyle& v);
    // Colour shortcuts for the three fonts.
    void SetFontColor(TColor c);
    // Equivalent to reading Font2, replacing its colour and setting it again, with one
    // notification at most.
    void SetFont2Color(TColor c);
    void SetLabelFontColor(TColor c);
    const QString& AxisLabel() const { return axisLabel_; }
    void SetAxisLabel(const QString& v);
    const QString& AxisLabel2() const { return axisLabel2_; }
    void SetAxisLabel2(const QString& v);
    const QString& OriginLabel() const { return originLabel_; }
    void SetOriginLabel(const QString& v);
    const QString& OriginLabel2() const { return originLabel2_; }
    void SetOriginLabel2(const QString& v);

    // Scale.
    bool LogAxis() const { return logAxis_; }
    void SetLog(bool v);
    double OriginValue() const { return originValue_; }
    void SetOrgVal(double v);
    double OriginValue2() const { return originValue2_; }
    void SetOrgVal2(double v);
    double ScalePerDivision() const { return scalePerDivision_; }
    // Zero is refused here, so code that divides by the scale never meets a zero from this field.
    void SetScale(double v);
    double ScalePerDivision2() const { return scalePerDivision2_; }
    void SetScale2(double v);
    int NumberOfDivisions() const { return numberOfDivisions_; }
    // Takes the magnitude, with 0 raised to 1.
    void SetNdivs(int v);
    int DivisionWidth() const { return divisionWidth_; }
    void SetDivWidth(int v);
    int NumberOfFixed() const { return numberOfFixed_; }
    void SetNfixed(int v);
    int NumberOfDecimals() const { return numberOfDecimals_; }
    void SetNdecs(int v);
    int MinExponent() const { return minExponent_; }
    // Negative exponents are legal and stored as given.
    void SetMinExponent(int v);
    int TicLength() const { return ticLength_; }
    void SetTicLength(int v);
    int NumberOffset() const { return numberOffset_; }
    void SetNumberOffset(int v);
    int AxisLabelOffset() const { return axisLabelOffset_; }
    void SetLabelOffset(int v);
    TAnnotationAngle AnnotationAngle() const { return annotationAngle_; }
    void SetAnnotationAngle(TAnnotationAngle v);

private:
    QStringList customAnnotation_;
    // The initial values below are in place before OnChange can be assigned, so they cause no
    // notification.
    bool useCustomAnnotation_ = false;
    QStringList customAnnotation2_;
    bool useCustomAnnotation2_ = false;
    bool reverseLogScale_ = false;
    TFontStyle labelFont_;
    bool axis2_ = false;
    bool useAxis2_ = false;
    bool axisMatchesFont_ = false;
    TFontStyle font_;
    TFontStyle font2_;
    QString axisLabel_ = QStringLiteral("Axis Label");
    QString axisLabel2_ = QStringLiteral("Axis Label2");
    QString originLabel_ = QStringLiteral("1st line");
    QString originLabel2_ = QStringLiteral("2nd line");
    bool logAxis_ = false;
    double originValue_ = 0;
    double originValue2_ = 0;
    // Starts nonzero and SetScale keeps it so.
    double scalePerDivision_ = 10;
    double scalePerDivision2_ = 10;
    // At least 1 at all times, by this start value and by SetNdivs.
    int numberOfDivisions_ = 3;
    // Like the digit counts, tick length and offsets below, it is stored without a sign.
    int divisionWidth_ = 64;
    int numberOfFixed_ = 3;
    int numberOfDecimals_ = 1;
    int minExponent_ = 0;
    int ticLength_ = 5;
    int numberOffset_ = 5;
    int axisLabelOffset_ = 10;
    TAnnotationAngle annotationAngle_ = TAnnotationAngle::Vertical;
};

}  // namespace kplot
