// A label that is one link: its plain text underlined in the link colour,
// with the hand cursor, opening its address when clicked. Drawn as plain
// text, it costs what a plain label costs (a label with a rich-text link
// builds a text document to lay out and draw it).
#pragma once

#include <QLabel>
#include <QString>

namespace widgets {

class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, const QString& address, QWidget* parent = nullptr);
    const QString& Address() const { return address_; }

protected:
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    void changeEvent(QEvent* ev) override;

private:
    void takeLinkColour();
    QString address_;
    bool pressed_ = false;
};

}  // namespace widgets
