// Small display widgets of the bench supply panel: a seven-segment digit
// group, a rectangular LED and a two-position slider switch.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// Seven-segment digits showing a number with a fixed count of decimals.
class TDigitGroup : public QWidget {
    Q_OBJECT
public:
    explicit TDigitGroup(QWidget* parent = nullptr);

    void SetValue(double v);
    double Value() const { return m_value; }
    void SetDigits(int digits);
    int Digits() const { return m_digits; }
    void SetDecimals(int decimals);
    int Decimals() const { return m_decimals; }
    void SetLitColor(const QColor& c);
    QColor LitColor() const { return m_lit; }
    void SetUnlitColor(const QColor& c);
    QColor UnlitColor() const { return m_unlit; }
    // Only lit segments drawn (the unlit ones are left out).
    void SetActiveOnly(bool on);
    bool ActiveOnly() const { return m_activeOnly; }
    void SetSlanted(bool on);
    bool Slanted() const { return m_slanted; }
    // What the digits show (blanks for suppressed leading zeros).
    QString Text() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_value = 1.5;
    int m_digits = 4;
    int m_decimals = 2;
    QColor m_lit{0, 255, 255};
    QColor m_unlit{0, 128, 128};
    bool m_activeOnly = true;
    bool m_slanted = false;
};

class TLed : public QWidget {
    Q_OBJECT
public:
    explicit TLed(const QString& caption, QWidget* parent = nullptr);
    void SetLit(bool on);
    bool Lit() const { return m_lit; }
    QString Caption() const { return m_caption; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_caption;
    bool m_lit = false;
};

// Position 1 is the upper caption's state.
class TSlideSwitch : public QWidget {
    Q_OBJECT
public:
    TSlideSwitch(const QString& upper, const QString& lower, QWidget* parent = nullptr);
    int Position() const { return m_position; }
    // Sets the position without a click.
    void SetPosition(int position);
    // What a user's click does: moves to the other position, then Clicked().
    void Toggle();
    QString UpperCaption() const { return m_upper; }
    QString LowerCaption() const { return m_lower; }
    QSize sizeHint() const override;

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    QString m_upper, m_lower;
    int m_position = 0;
};
