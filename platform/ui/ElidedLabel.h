// A one-line label whose text is cut with an ellipsis where it does not fit
// the label's width: however long the text, it never widens the window
// the label is in. The whole text is kept (FullText) and is the tool tip
// while it is cut.
#pragma once

#include <QLabel>

namespace widgets {

class ElidedLabel : public QLabel {
public:
    // The label asks for the width of its first text in its font, no more.
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    void SetFullText(const QString& text);
    const QString& FullText() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* ev) override;
    void changeEvent(QEvent* ev) override;

private:
    void elide();
    int wantedWidth() const;
    QString first_;
    QString full_;
    mutable int wantedWidth_ = -1;  // not yet measured
};

}  // namespace widgets
