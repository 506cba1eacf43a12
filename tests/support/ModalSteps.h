// Acts on the dialogs a window runs with exec(), as a person would: each
// step is offered the dialog that is modal now and returns true once it
// has done its part (pressed a button, typed a name); the next step then
// waits for the next dialog. A dialog that no step takes is rejected after
// a generous number of turns of the event loop and the test fails with its
// title and what was on screen, so a test never waits for a person who
// is not there.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

#include <gtest/gtest.h>

#include "ModalHand.h"

namespace testsupport {

class ModalSteps {
public:
    using Step = std::function<bool(QWidget* modal)>;

    explicit ModalSteps(std::initializer_list<Step> steps, int patienceTurns = 4000)
        : steps_(steps), patience_(patienceTurns)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Turn(); });
        timer_.start(5);
    }
    ~ModalSteps()
    {
        timer_.stop();
        if (!steps_.empty())
            ADD_FAILURE() << steps_.size() << " dialog step(s) never ran; dialogs seen: "
                          << seen_.join(", ").toStdString();
    }
    ModalSteps(const ModalSteps&) = delete;
    ModalSteps& operator=(const ModalSteps&) = delete;

    bool Done() const { return steps_.empty(); }
    // Titles of the dialogs that were modal, in the order they came.
    const QStringList& Seen() const { return seen_; }

private:
    void Turn()
    {
        QWidget* m = QApplication::activeModalWidget();
        if (!m) {
            waited_ = 0;
            return;
        }
        if (m != last_) {
            last_ = m;
            waited_ = 0;
            QString title = m->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(m))
                title += "|" + box->text();
            seen_ << title;
        }
        if (!steps_.empty()) {
            // A step may run a nested loop: no turn meanwhile.
            timer_.stop();
            QPointer<QWidget> guard(m);
            const bool done = steps_.front()(m);
            if (done)
                steps_.pop_front();
            timer_.start(5);
            if (done || !guard)
                return;
        }
        if (++waited_ < patience_)
            return;
        ADD_FAILURE() << "a dialog nobody answers: " << m->windowTitle().toStdString() << "\n"
                      << DescribeScreen();
        waited_ = 0;
        QPointer<QWidget> guard(m);
        if (auto* d = qobject_cast<QDialog*>(m))
            d->reject();
        else
            m->close();
        if (guard && guard->isVisible())
            guard->hide();  // ends its exec() whatever it thinks of it
    }

    std::deque<Step> steps_;
    int patience_;
    int waited_ = 0;
    QPointer<QWidget> last_;
    QStringList seen_;
    QTimer timer_;
};

// A step that takes the next file dialog, chooses `file` in it and
// accepts it.
inline ModalSteps::Step ChooseFile(const QString& file)
{
    return [file](QWidget* m) {
        auto* d = qobject_cast<QFileDialog*>(m);
        if (!d)
            return false;
        d->selectFile(file);
        static_cast<QDialog*>(d)->accept();
        return true;
    };
}

// A step that takes the next message box, keeps its text in *said and
// presses its default button (OK).
inline ModalSteps::Step AcceptMessage(QString* said)
{
    return [said](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        if (!box)
            return false;
        *said = box->text();
        box->accept();
        return true;
    };
}

}  // namespace testsupport
