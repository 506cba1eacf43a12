// Records every showing of the shared progress window as
// "caption|message", in order, from the moment it is installed.
#pragma once

#include "app/Progress.h"

#include <QEvent>
#include <QObject>
#include <QStringList>

namespace testsupport {

class ProgressShows : public QObject {
public:
    // Watches the window, creating it with owner when there is none yet.
    explicit ProgressShows(QWidget* owner) { EnsureProgressForm(owner)->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* ev) override
    {
        if (ev->type() == QEvent::Show) {
            if (auto* p = qobject_cast<TProgressForm*>(watched))
                shows << p->windowTitle() + u'|' + p->TitleText();
        }
        return false;
    }
    QStringList shows;
};

}  // namespace testsupport
