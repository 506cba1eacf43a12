#include "app/ProgramIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QStyle>
#include <QStyleOption>

#include <map>

// The resource lives in a static library: it is brought in by name.
static void InitIconResource()
{
    Q_INIT_RESOURCE(kestrom_icons);
}

namespace app {

namespace {

// The program's icon, each size read from the resources only when it is
// first asked for: the application's icon is set before the main window is
// built, and an icon made with QIcon::addFile decodes every file at once (a
// tenth of the start's work before the first paint, for an icon that
// offscreen and Wayland windows never ask for). A size that is not one of
// the files' is the nearest larger one scaled down.
class ProgramIconEngine : public QIconEngine {
public:
    ProgramIconEngine()
    {
        for (int size : kProgramIconSizes)
            m_sizes.push_back(QSize(size, size));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        QPixmap pm = fileFor(size);
        if (pm.isNull())
            return pm;
        if (pm.size() != size && !size.isEmpty())
            pm = pm.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The disabled and selected looks, as the style makes them.
        if (mode != QIcon::Normal && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QStyleOption opt(0);
            opt.palette = QGuiApplication::palette();
            const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pm, &opt);
            if (!generated.isNull())
                pm = generated;
        }
        return pm;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap pm = pixmap(rect.size() * ratio, mode, state);
        pm.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, pm);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const QSize file = sizeFor(size);
        return file.isEmpty() ? QSize() : file.scaled(size, Qt::KeepAspectRatio).boundedTo(file);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return m_sizes; }
    QIconEngine* clone() const override { return new ProgramIconEngine(*this); }
    QString key() const override { return QStringLiteral("KestromProgramIcon"); }

private:
    // The smallest file at least as large as asked, else the largest.
    QSize sizeFor(const QSize& size) const
    {
        for (const QSize& s : m_sizes)
            if (s.width() >= size.width() && s.height() >= size.height())
                return s;
        return m_sizes.isEmpty() ? QSize() : m_sizes.last();
    }

    QPixmap fileFor(const QSize& size)
    {
        const QSize s = sizeFor(size);
        if (s.isEmpty())
            return QPixmap();
        QPixmap& pm = m_read[s.width()];
        if (pm.isNull())
            pm = QPixmap(QStringLiteral(":/icons/kestrom-%1.png").arg(s.width()), "PNG");
        return pm;
    }

    QList<QSize> m_sizes;
    std::map<int, QPixmap> m_read;  // by width: the files read so far
};

}  // namespace

QIcon ProgramIcon()
{
    InitIconResource();
    return QIcon(new ProgramIconEngine);
}

void InstallProgramIcon()
{
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrom"));
}

void SetProgramNames() { QApplication::setApplicationName(QStringLiteral("Kestrom32")); }

}  // namespace app
