// TVKTgraph: the program's x/y graph control. It draws a frame (background,
// border, titles, plot area with grids, X axis, left and optional right Y
// axis, each with a second scale) into a backing bitmap and lets its owner
// draw data on top in pixels or axis units, at once on the screen, on a
// printer and into a vector metafile (SVG). A rubber-band zoom box driven by
// the mouse reports the selected rectangle in axis units.
//
// Drawing model: the backing bitmap and the control's own canvas are two
// images. The frame goes into the bitmap only; data drawing goes into both;
// Paint copies the bitmap onto the canvas (drawing the frame first while
// nothing has been drawn since the last frame); the widget only shows the
// canvas. Refresh always draws a new empty frame.
#pragma once

#include "plotting/Axis.h"
#include "plotting/GraphPainter.h"
#include "plotting/GraphTypes.h"
#include "plotting/ZoomBox.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;
class QBuffer;

namespace kplot {

class TVKTgraph : public QWidget {
    Q_OBJECT
public:
    explicit TVKTgraph(QWidget* parent = nullptr);
    ~TVKTgraph() override;

    // ----- events (raised after the control's own handling) -----
    using TMouseEvent = std::function<void(TVKTgraph* sender, TMouseButton button, TShiftState shift, int x, int y)>;
    using TMouseMoveEvent = std::function<void(TVKTgraph* sender, TShiftState shift, int x, int y)>;
    using TNotifyEvent = std::function<void(TVKTgraph* sender)>;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnChange;  // the graph's own change handler (never set by the graph)

    // ----- size -----
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetWidth(int w);
    void SetHeight(int h);
    bool Visible() const;

    // ----- published properties -----
    bool AutoSize() const { return autoSize_; }
    virtual void SetAutoSize(bool v);
    bool Border() const { return border_; }
    void SetBorder(bool v);
    TColor Color() const { return color_; }
    void SetAreaBackGroundColor(TColor v);
    void SetColor(TColor v) { SetAreaBackGroundColor(v); }
    TColor HighlightColor() const { return highlightColor_; }
    void SetHighlightColor(TColor v);
    TColor ShadowColor() const { return shadowColor_; }
    void SetShadowColor(TColor v);
    TColor PlotAreaColor() const { return plotAreaColor_; }
    void SetPlotBackGroundColor(TColor v);
    void SetPlotAreaColor(TColor v) { SetPlotBackGroundColor(v); }
    int LRmargin() const { return lrMargin_; }
    void SetLRmargin(int v);
    int TBmargin() const { return tbMargin_; }
    void SetTBmargin(int v);
    TStretchOption StretchAxes() const { return stretchAxes_; }
    void SetStretchAxes(TStretchOption v) { stretchAxes_ = v; }

    const QString& Title() const { return title_; }
    void SetTitle(const QString& v);
    const TFontStyle& TitleFont() const { return titleFont_; }
    void SetTitleFont(const TFontStyle& v);
    int TitleOffset() const { return titleOffset_; }
    void SetTitleOffset(int v);
    const QString& Subtitle() const { return subtitle_; }
    void SetSubtitle(const QString& v);
    const TFontStyle& SubtitleFont() const { return subtitleFont_; }
    void SetSubtitleFont(const TFontStyle& v);
    int SubtitleOffset() const { return subtitleOffset_; }
    void SetSubtitleOffset(int v);
    const QString& Id() const { return id_; }
    void SetIdentification(const QString& v);
    void SetId(const QString& v) { SetIdentification(v); }
    const TFontStyle& IdFont() const { return idFont_; }
    void SetIdentificationFont(const TFontStyle& v);
    void SetIdFont(const TFontStyle& v) { SetIdentificationFont(v); }
    int IdOffset() const { return idOffset_; }
    void SetIdOffset(int v);

    bool RightYAxis() const { return rightYAxis_; }
    void SetRightYAxis(bool v);
    bool UseRightYAxis() const { return useRightYAxis_; }
    void SetUseRightYAxis(bool v) { useRightYAxis_ = v; }
    bool MajorGrid() const { return majorGrid_; }
    void SetMajorGrid(bool v);
    TColor MajorGridColor() const { return majorGridColor_; }
    void SetMajorGridColor(TColor v);
    bool MinorGrid() const { return minorGrid_; }
    void SetMinorGrid(bool v);
    TColor MinorGridColor() const { return minorGridColor_; }
    void SetMinorGridColor(TColor v);
    int MinorGridDivisions() const { return minorXGridDivisions_; }
    void SetMinorGridDivisions(int v) { SetMinorXGridDivisions(v); }
    int MinorXGridDivisions() const { return minorXGridDivisions_; }
    void SetMinorXGridDivisions(int v);
    int MinorYGridDivisions() const { return minorYGridDivisions_; }
    void SetMinorYGridDivisions(int v);

    TColor PenColor() const { return penColor_; }
    void SetPlotColor(TColor v);
    void SetPenColor(TColor v) { SetPlotColor(v); }
    int PenWidth() const { return penWidth_; }
    void SetPenWidth(int v);
    TPenMode PenMode() const { return penMode_; }
    void SetPenMode(TPenMode v);
    TPenStyle PenStyle() const { return penStyle_; }
    void SetPenStyle(TPenStyle v);
    TLineMode LineMode() const { return lineMode_; }
    void SetLineMode(TLineMode v) { lineMode_ = v; }
    bool ClipData() const { return clipData_; }
    void SetClipData(bool v) { clipData_ = v; }
    bool ScreenEnabled() const { return screenEnabled_; }
    void SetScreenEnabled(bool v) { screenEnabled_ = v; }
    TPlotDestination PlotDestination() const { return plotDestination_; }
    void SetPlotDestination(TPlotDestination v);
    bool PrinterEnabled() const { return printerEnabled_; }
    void SetPrintFlag(bool v);
    void SetPrinterEnabled(bool v) { SetPrintFlag(v); }
    int PrinterPenWidth() const { return printerPenWidth_; }
    void SetPrinterPenWidth(int v);
    int PrinterMajorGridWidth() const { return printerMajorGridWidth_; }
    void SetPrinterMajorGridWidth(int v) { printerMajorGridWidth_ = v; }
    int PrinterMinorGridWidth() const { return printerMinorGridWidth_; }
    void SetPrinterMinorGridWidth(int v) { printerMinorGridWidth_ = v; }
    bool PrintMonoChrome() const { return printMonoChrome_; }
    void SetPrintMonoChrome(bool v) { printMonoChrome_ = v; }
    bool MetaEnhanced() const { return metaEnhanced_; }
    void SetMetaEnhanced(bool v) { metaEnhanced_ = v; }
    bool MetaWideLines() const { return metaWideLines_; }
    void SetMetaWideLines(bool v) { metaWideLines_ = v; }

    TAxis& XAxis() { return xAxis_; }
    TAxis& YAxisL() { return yAxisL_; }
    TAxis& YAxisR() { return yAxisR_; }
    const TAxis& XAxis() const { return xAxis_; }
    const TAxis& YAxisL() const { return yAxisL_; }
    const TAxis& YAxisR() const { return yAxisR_; }
    TZoomBox& ZoomBox() { return zoomBox_; }
    const TZoomBox& ZoomBox() const { return zoomBox_; }

    // The control's own canvas (what the widget shows) and the backing
    // bitmap with its canvas; the owner may draw on both (curve captions).
    TGraphCanvas& Canvas() { return canvas_; }
    const QImage& CanvasImage() const { return canvasImage_; }
    TGraphCanvas& BitmapCanvas() { return bitmap_; }
    const QImage& BackingBitmap() const { return bitmapImage_; }

    // ----- read-only state, pixels -----
    int Xorigin() const { return xOrigin_; }
    int Yorigin() const { return yOrigin_; }
    int Xend() const { return xEnd_; }
    int Yend() const { return yEnd_; }
    int XCanvas() const { return xCanvas_; }
    int YCanvas() const { return yCanvas_; }
    int XGraph() const { return xGraph_; }
    int YGraph() const { return yGraph_; }
    float PrintedWidth() const { return printedWidth_; }
    float PrintedHeight() const { return printedHeight_; }
    int PrinterPixelsPerInch() const { return printerPixelsPerInch_; }
    float PrinterScaleFactor() const { return printerScaleFactor_; }
    int PrinterLeft() const { return printerLeft_; }
    int PrinterTop() const { return printerTop_; }
    int PrinterXorigin() const { return printerXorigin_; }
    int PrinterYorigin() const { return printerYorigin_; }
    int PrinterXend() const { return printerXend_; }
    int PrinterYend() const { return printerYend_; }
    int PrinterXcanvas() const { return printerXcanvas_; }
    int PrinterYcanvas() const { return printerYcanvas_; }
    int PrinterXGraph() const { return printerXGraph_; }
    int PrinterYGraph() const { return printerYGraph_; }
    int PrintedFrameWidth() const { return printedW_; }   // printer pixels
    int PrintedFrameHeight() const { return printedH_; }
    float PrinterFontScale() const { return printerFontScale_; }
    int ScreenPixelsPerInch() const { return screenPpi_; }
    bool FrameOnly() const { return frameOnly_; }
    bool Recording() const { return recording_; }

    // ----- drawing model -----
    virtual void Paint();
    void Refresh();
    void Redraw(QObject* sender = nullptr);
    void Clear();
    void SaveCanvas();
    void Inval(void* sender = nullptr);
    void Change(void* sender = nullptr);

    // ----- axes and scaling -----
    void SetAxis(TAxis& axis, double value1, double value2, int divisions, bool autoScale);
    bool AutoScale(double& min, double& max, int divisions);
    int RealX2Canvas(double x) const;
    int RealY2Canvas(double y) const;
    void GetValues(int x, int y, double& xValue, double& yValue, int& xGraph, int& yGraph) const;

    // ----- layout, grids, axes -----
    void AdjustAxes();
    void DrawGrids();
    void DrawPrinterGrids(float scale);
    void DrawXAxis(TGraphCanvas& canvas, int x0, int y0, bool printing);
    void DrawYAxisL(TGraphCanvas& canvas, int x0, int y0, bool printing);
    void DrawYAxisR(TGraphCanvas& canvas, int x0, int y0, bool printing);
    int TxtWidth(const QString& text);
    int TxtHeight(const QString& text);

    // Results of the last layout (pixels).
    struct TLayout {
        int TitlePx = 0, SubtitlePx = 0, IdPx = 0;
        int XFontPx = 0, YLFontPx = 0, YRFontPx = 0;
        int XLabelPx = 0, YLLabelPx = 0, YRLabelPx = 0;
        int PlotW = 0, PlotH = 0, CX = 0, CY = 0;
        int T = 0, XA = 0, YLW = 0, YRW = 0, S = 0, V = 0, NW = 0, NH = 0;
        // Lines the numbers of the left and right axes may take beside
        // them, as many as the control holds.
        int YLNumberLines = 1, YRNumberLines = 1;
    };
    const TLayout& Layout() const { return lay_; }
    // The height the next frame needs besides its plot area: the title
    // band above it, the X annotation band below it (each as high as the
    // higher of the two, the plot being centred) and the margins.
    int HeightBesidePlot();
    // The width the next frame needs beside its plot area for the Y axes'
    // numbers (on as many lines as they take) and titles, and the margins.
    int WidthBesidePlot();

    // ----- data drawing -----
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void MoveScaledTo(double x, double y);
    void LineScaledTo(double x, double y);
    virtual void PolyLine(const TGPoint* points, int high, int count);
    virtual void PolyLineScaled(const double* x, int xHigh, const double* y, int yHigh, int count);
    void SetSymbolStyle(TSymbolStyle style, int size, int penWidth, TColor penColor, TColor brushColor,
                        TBrushStyle brushStyle);
    void DrawSymbol(int x, int y);
    void DrawSymbolScaled(double x, double y);
    virtual void PolySymbol(const TGPoint* points, int high, int count, bool connect);
    virtual void PolySymbolScaled(const double* x, int xHigh, const double* y, int yHigh, int count, bool connect);
    void PlotLastPixel();
    void MakeSymbol(int x, int y);
    void SymbolOut(int x, int y, TGraphCanvas& canvas);
    void UpdateMetaPen();

    // ----- zoom box and mouse -----
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    void EraseZoomBox();
    bool CursorInPlotArea(int x, int y) const;

    // ----- printing and file output -----
    // The owner opens a painter on its printer (which starts the print job),
    // attaches it here, prints, detaches it and ends the job.
    void AttachPrinter(QPainter* painter);
    void DetachPrinter();
    TGraphCanvas& PrinterCanvas() { return printer_; }
    void PrintGrids(double left, double top, double width);
    void NoPrinterClipping();
    void OpenMetafile(double width);
    // Ends recording; the metafile (SVG) goes to fileName when not empty and
    // to the clipboard (SVG and image) when toClipboard. False when the file
    // could not be written.
    bool WriteMetafile(const QString& fileName, bool toClipboard);
    TGraphCanvas& MetafileCanvas() { return meta_; }
    // Saves what the control shows as a BMP file; false when writing failed.
    bool SaveToFile(const QString& fileName);
    // Why the last failed WriteMetafile or SaveToFile wrote no file (it
    // names the file); the old file under that name is as it was. (A
    // metafile fails also when the program's SVG support cannot be loaded.)
    QString LastSaveError() const { return lastSaveError_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void DrawYAxis(TGraphCanvas& canvas, int x0, int y0, bool printing, bool right);
    // Where the numbers of a linear Y axis stand along it: each number's
    // reference row and the stretch [from, to] its text covers, at scale s
    // with the axis foot at row y0. c carries the numbers' font.
    struct TNumberPlace {
        int y = 0, from = 0, to = 0;
        QString t1, t2;  // the first scale's text and the second scale's
        bool shown = false;
    };
    std::vector<TNumberPlace> YNumberPlaces(const TGraphCanvas& c, const TAxis& axis, bool right, int y0, double s);
    // A number that would meet another stands on a line further out from
    // the plot: the line of each number (0 beside the axis), so that no two
    // numbers on one line meet, and the distance from one line to the next.
    static std::vector<int> NumberLines(const std::vector<TNumberPlace>& places, int gap, int maxLines);
    int NumberLinePitch(const TAxis& axis, const std::vector<TNumberPlace>& places);
    void ComputeLayout();
    void ComputeFontPixels();
    int TitleBand() const;
    int AnnotationDepthX();
    // anyLines: as wide as the numbers need, however many lines they take.
    int AnnotationWidthY(const TAxis& axis, int fontPx, int labelPx, bool right, bool anyLines = false);
    // What a Y axis's title takes of its band: its offset and its line.
    int TitleRoomY(const TAxis& axis, int labelPx);
    // The power of ten a scale's numbers are divided by (0: none), which
    // its title, or the mark standing in for a missing title, says.
    static int MarkPower(const TAxis& axis, bool second);
    // Whether an axis writes a title line for a scale: its text, or the
    // mark of its power of ten alone.
    static bool HasTitle(const TAxis& axis, bool second);
    void DrawTitles(TGraphCanvas& c, int yEnd, int cx, double m, bool printing);
    void DrawAxisLines(TGraphCanvas& c, int xo, int yo, int xe, int ye, int width, bool printing);
    void SetCanvasFont(TGraphCanvas& c, const TFontStyle& f, double sizeFactor, bool printing);
    int FontPixels(const TFontStyle& f, double sizeFactor, bool printing) const;
    void SelectDataClip(bool metaAlso);
    void ApplyDataPens();
    void ResizeImages();
    float ScaledY(double y) const;
    float ScaledX(double x) const;
    TGPoint MetaPoint(double x, double y) const;
    TGPoint PrinterPoint(double x, double y) const;
    void EndPixel(TGraphCanvas& c, int x, int y, TColor color);
    // The pen's end point on the screen canvases (xCanvas_, yCanvas_) goes
    // to the screen and the metafile; PrinterTo moves the printer's pen.
    void ScreenAndMetaTo(bool line);
    void PrinterTo(TGPoint p, bool line);
    void MetaPolyline(int count);     // work_ holds the points
    void PrinterPolyline(int count);  // work_ holds the points
    void DrawBand(int x1, int y1, int x2, int y2);
    float RightAxisValue(int y) const;
    TShiftState ShiftOf(const QMouseEvent* e) const;

    TAxis xAxis_, yAxisL_, yAxisR_;
    TZoomBox zoomBox_;
    TFontStyle titleFont_, subtitleFont_, idFont_;

    QImage bitmapImage_, canvasImage_;
    TGraphCanvas bitmap_, canvas_, printer_, meta_;
    TGraphCanvas* frameCanvas_ = &bitmap_;

    bool autoSize_ = true, border_ = true;
    TColor color_ = clBtnFace, highlightColor_ = clBtnHighlight, shadowColor_ = clBtnShadow,
           plotAreaColor_ = clWhite;
    int lrMargin_ = 10, tbMargin_ = 10;
    TStretchOption stretchAxes_ = TStretchOption::No;
    QString title_ = QStringLiteral("Graph Title"), subtitle_ = QStringLiteral("Graph Subtitle"),
            id_ = QStringLiteral("Graph Identification");
    int titleOffset_ = 5, subtitleOffset_ = 5, idOffset_ = 5;
    bool rightYAxis_ = false, useRightYAxis_ = false;
    bool majorGrid_ = true, minorGrid_ = true;
    TColor majorGridColor_ = clBlack, minorGridColor_ = clBtnFace;
    int minorXGridDivisions_ = 5, minorYGridDivisions_ = 5;
    TColor penColor_ = clBlack;
    int penWidth_ = 1;
    TPenMode penMode_ = TPenMode::pmCopy;
    TPenStyle penStyle_ = TPenStyle::psSolid;
    TLineMode lineMode_ = TLineMode::Graph;
    bool clipData_ = true, screenEnabled_ = true;
    TPlotDestination plotDestination_ = TPlotDestination::ScreenOnly;
    bool printerEnabled_ = false;
    int printerPenWidth_ = 1, printerMajorGridWidth_ = 3, printerMinorGridWidth_ = 1;
    bool printMonoChrome_ = false, metaEnhanced_ = true, metaWideLines_ = true;

    int xOrigin_ = 0, yOrigin_ = 0, xEnd_ = 0, yEnd_ = 0;
    int xCanvas_ = 0, yCanvas_ = 0, xGraph_ = 0, yGraph_ = 0;
    float printedWidth_ = 0, printedHeight_ = 0;
    int printerPixelsPerInch_ = 300;
    float printerScaleFactor_ = 1;
    int printerLeft_ = 0, printerTop_ = 0, printerXorigin_ = 0, printerYorigin_ = 0, printerXend_ = 0,
        printerYend_ = 0, printerXcanvas_ = 0, printerYcanvas_ = 0, printerXGraph_ = 0, printerYGraph_ = 0;

    int screenPpi_ = 96;
    TLayout lay_;
    bool frameOnly_ = true, designing_ = false, printerPresent_ = false;
    bool inPaint_ = false;

    // current symbol
    TSymbolStyle symStyle_ = TSymbolStyle::syCircle;
    int symPenWidth_ = 1, symSize_ = 5;
    TColor symPenColor_ = clBlack, symBrushColor_ = clWhite;
    TBrushStyle symBrushStyle_ = TBrushStyle::bsSolid;

    // printing
    bool printingGridsNow_ = false, printerFrameDone_ = false;
    double lastPrintLeft_ = 0, lastPrintTop_ = 0, lastPrintWidth_ = 0;
    int printedW_ = 0, printedH_ = 0;
    float printerFontScale_ = 1;
    int printerCX_ = 0, printerCY_ = 0;
    std::optional<QRect> printerPlotClip_;

    // metafile
    bool recording_ = false, metaFramePending_ = false;
    double metaF_ = 1, metaScale_ = 1, lastMetaWidth_ = 0;
    int metaW_ = 0, metaH_ = 0;
    std::unique_ptr<QPaintDevice> svg_;  // the SVG module's drawing
    QString metaError_;                  // why there is none
    std::unique_ptr<QBuffer> svgBuffer_;
    std::unique_ptr<QPainter> svgPainter_;
    QByteArray lastSvg_;
    QString lastSaveError_;
    int screenXorigin_ = 0, screenYorigin_ = 0, screenXend_ = 0, screenYend_ = 0;
    QRect metaWholeClip_, metaPlotClip_;

    // pen of the control canvas saved while a zoom drag runs
    TGraphPen savedCanvasPen_;

    std::vector<TGPoint> work_, workThin_;
};

}  // namespace kplot
