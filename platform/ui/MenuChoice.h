// A menu item that is one of a group of exclusive choices.
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QString>

namespace widgets {

// A checkable item of menu, one of the exclusive choices of group.
inline QAction* AddChoice(QMenu* menu, QActionGroup* group, const char* caption, bool checked = false)
{
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setCheckable(true);
    a->setChecked(checked);
    group->addAction(a);
    return a;
}

}  // namespace widgets
