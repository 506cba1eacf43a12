/*
 * Shows an XF memory dump in a window built by the constructor: a table of tagged elements above a
 * hex table, both reading the one XFDumpDocument that the form owns. XFDataModel stores no rows
 * and asks the document for its cells, so code that changes the image or its tags must call
 * Reset() afterwards. Loading refills the document and then renews both views. A byte edit in the
 * hex frame leads to DumpDoneEdit, which tags the image again before the rows are renewed. The
 * views hold references into the document, so the destructor detaches them before it goes.
 */
#include "service/XFDumpForm.h"

#include "platform/ui/StandardKeys.h"
#include "app/Hexframe.h"
#include "devicelink/HostServices.h"
#include "platform/ui/FocusKeys.h"
#include "platform/ui/MenuChoice.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

using service::XFDumpDocument;
using Col0 = service::XFDumpDocument::Column0;

namespace service {

QVariant XFDataModel::data(const QModelIndex& index, int role) const
{
    // Roles other than display get an empty variant, so the view falls back on its default font,
    // colours and alignment.
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return doc_.Cell(index.row(), index.column(), mode_);
}

QVariant XFDataModel::headerData(int section, Qt::Orientation o, int role) const
{
    // The section is used as an index into Headings(), so it is checked against the six columns
    // first. Section 0 takes its text from the mode instead, because its meaning changes.
    if (role != Qt::DisplayRole || o != Qt::Horizontal || section < 0 || section > 5)
        return {};
    return section == 0 ? XFDumpDocument::Heading0(mode_) : XFDumpDocument::Headings().at(section);
}

// Changes what column 0 shows without a model reset: the rows still stand for the same elements,
// so the view can keep its selection and scroll position. Only the heading and cells of column 0
// are announced as changed.
void XFDataModel::SetMode(XFDumpDocument::Column0 mode)
{
    mode_ = mode;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
    // With no rows the last index would be row -1, which is invalid, so an empty table gets the
    // heading signal alone.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

}  // namespace service

namespace {
const QString kOpenFilter = QStringLiteral("UA, UD, and Hex Files (*.UA *.UD *.HEX *.CAP *.ua *.ud *.hex *.cap);;"
                                           "Text Files (*.TXT *.ASC *.txt *.asc);;VN2 Files (*.VN2 *.vn2);;All Files (*)");
const QString kSaveFilter = QStringLiteral("UA Files (*.UA *.ua);;Intel Hex Files (*.HEX *.hex);;VN2 Files (*.VN2 *.vn2);;"
                                           "All Files (*)");
}  // namespace

TXFDumpForm::TXFDumpForm(QWidget* owner) : TToolWindow(owner)
{
    // Closing destroys the form together with doc_, so a pointer that a caller kept dangles from
    // then on.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("XF Dumper"));
    resize(800, 600);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QMenuBar(this);
    v->setMenuBar(bar);
    bar->addMenu(QStringLiteral("&File"));
    UploadMenu = bar->addMenu(QStringLiteral("&Upload"));
    QList<QAction*> memories;
    for (const char* m : {"Data Memory", "XRAM Memory", "RTC Memory", "CSIOP Memory", "EEPROM Memory"}) {
        QAction* a = UploadMenu->addAction(QString::fromLatin1(m));
        a->setCheckable(true);
        memories << a;
    }
    UploadMenu->addSeparator();
    auto* types = new QActionGroup(this);
    for (const char* t : {"Upload Only", "Compare Only", "Upload/Compare"})
        widgets::AddChoice(UploadMenu, types, t);
    types->actions().first()->setChecked(true);
    UploadMenu->addSeparator();
    QAction* upload = UploadMenu->addAction(QStringLiteral("Upload"));
    upload->setEnabled(false);
    // The lambda captures copies of the list and the action pointer, since both locals are gone
    // when the constructor returns. A toggle looks at all the boxes again: with two checked,
    // clearing one leaves Upload enabled and clearing the other disables it.
    for (QAction* a : memories)
        connect(a, &QAction::toggled, this, [memories, upload] {
            bool any = false;
            for (QAction* m : memories)
                any = any || m->isChecked();
            upload->setEnabled(any);
        });
    // Stays disabled until DumpButtonLoadClick has loaded a file. A later load that fails does not
    // disable it again.
    UploadMenu->setEnabled(false);
    QMenu* window = bar->addMenu(QStringLiteral("&Window"));
    auto* vars = new QActionGroup(this);
    for (const char* t : {"XRAM Variables", "RTC Variables", "CSIOP Variables", "EEPROM Variables"})
        widgets::AddChoice(window, vars, t);
    vars->actions().first()->setChecked(true);

    const QStringList headings = XFDumpDocument::Headings();
    OvcTableVars = new QTableView(this);
    auto* varModel = new QStandardItemModel(0, 6, OvcTableVars);
    varModel->setHorizontalHeaderLabels(headings);
    OvcTableVars->setModel(varModel);
    OvcTableVars->verticalHeader()->hide();
    OvcTableVars->setMaximumHeight(80);
    v->addWidget(OvcTableVars);

    OvcTableData = new QTableView(this);
    // The model keeps a reference to doc_, not a copy, and belongs to the table as its child.
    dataModel_ = new service::XFDataModel(doc_, OvcTableData);
    OvcTableData->setModel(dataModel_);
    OvcTableData->verticalHeader()->hide();
    OvcTableData->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Both tables start with equal widths, set before the resize signals are connected below, so
    // syncWidths has only later changes to copy.
    const int widths[6] = {60, 120, 80, 90, 150, 255};
    for (int c = 0; c < 6; ++c) {
        OvcTableData->setColumnWidth(c, widths[c]);
        OvcTableVars->setColumnWidth(c, widths[c]);
    }
    OvcTableData->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* popup = new QMenu(this);
    // An action group is exclusive by default, so checking one mode unchecks the other two.
    auto* modes = new QActionGroup(this);
    PopupItemAddress = popup->addAction(QStringLiteral("&Address"), this, [this] { PopupItemClick(Col0::Address); });
    PopupItemReading = popup->addAction(QStringLiteral("&Reading Number"), this, [this] { PopupItemClick(Col0::ReadingNumber); });
    PopupItemDate = popup->addAction(QStringLiteral("&Date && Time"), this, [this] { PopupItemClick(Col0::DateTime); });
    for (QAction* a : {PopupItemAddress, PopupItemReading, PopupItemDate}) {
        a->setCheckable(true);
        modes->addAction(a);
    }
    // Agrees with the model's initial mode. setChecked() does not emit triggered, so
    // PopupItemClick does not run here.
    PopupItemAddress->setChecked(true);
    // A table view reports this point in viewport coordinates, so the viewport must map it.
    // Mapping from the table itself would put the menu too high by the height of the header.
    connect(OvcTableData, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& p) { popup->exec(OvcTableData->viewport()->mapToGlobal(p)); });
    v->addWidget(OvcTableData, 1);
    connect(OvcTableData->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int c, int, int w) { syncWidths(OvcTableData, OvcTableVars, c, w); });
    connect(OvcTableVars->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int c, int, int w) { syncWidths(OvcTableVars, OvcTableData, c, w); });

    VKTHexFrame = new TVKTHexFrame(this);
    // 65536 rows of 16 bytes cover the 1 MB image exactly.
    VKTHexFrame->RowLimit = XFDumpDocument::kHexRows;
    VKTHexFrame->Banks32K = false;
    VKTHexFrame->SetImage(&doc_.Image());
    // The colour follows the value stored at p, not p itself: a byte holding 0x41 is odd and so
    // lime at whatever address. The value is read through doc_ at the time of the call, so an
    // edited byte gets the colour of its new value.
    VKTHexFrame->CellBackground = [this](int32_t p) {
        return QVariant(XFDumpDocument::ByteColour(doc_.Image().ReadByte(p)));
    };
    VKTHexFrame->HFPopupMenu->addSeparator();
    PopupItemJumptoStart = VKTHexFrame->HFPopupMenu->addAction(QStringLiteral("&Jump to Start Header"), this,
                                                               &TXFDumpForm::PopupItemJumptoStartClick);
    connect(VKTHexFrame, &TVKTHexFrame::ImageEdited, this, [this] { DumpDoneEdit(); });
    v->addWidget(VKTHexFrame, 2);

    auto* bottom = new QHBoxLayout;
    DumpButtonLoad = new QPushButton(QStringLiteral("&Load"), this);
    DumpButtonSave = new QPushButton(QStringLiteral("&Save"), this);
    DumpButtonMake = new QPushButton(QStringLiteral("Make &Data"), this);
    DumpButtonClose = new QPushButton(QStringLiteral("&Close"), this);
    OvcComboBox = new QComboBox(this);
    OvcComboBox->setToolTip(QStringLiteral("Revision Level"));
    OvcComboBox->hide();
    for (QPushButton* b : {DumpButtonLoad, DumpButtonSave, DumpButtonMake, DumpButtonClose})
        bottom->addWidget(b);
    bottom->addWidget(OvcComboBox);
    bottom->addStretch();
    v->addLayout(bottom);
    connect(DumpButtonLoad, &QPushButton::clicked, this, &TXFDumpForm::DumpButtonLoadClick);
    connect(DumpButtonSave, &QPushButton::clicked, this, &TXFDumpForm::DumpButtonSaveClick);
    connect(DumpButtonClose, &QPushButton::clicked, this, &TXFDumpForm::DumpButtonCloseClick);
    widgets::GiveStandardKey(this, DumpButtonSave, QKeySequence::Save);
    widgets::GiveStandardKey(this, DumpButtonClose, QKeySequence::Close);
    widgets::GiveHelpKey(this);
    StatusBar = new QStatusBar(this);
    auto* p0 = new QLabel(StatusBar);
    p0->setMinimumWidth(250);
    auto* p1 = new QLabel(StatusBar);
    p1->setMinimumWidth(50);
    StatusBar->addWidget(p0);
    StatusBar->addWidget(p1);
    v->addWidget(StatusBar);
}

TXFDumpForm::~TXFDumpForm()
{
    // The tables still ask for rows while the window goes (it is hidden
    // after this body, when the document is gone): they let go of it first.
    OvcTableData->setModel(nullptr);
    // The hex frame was given a bare pointer to the image that doc_ owns, so it too is cleared
    // while the document still exists.
    VKTHexFrame->SetImage(nullptr);
}

void TXFDumpForm::keyPressEvent(QKeyEvent* ev)
{
    if (widgets::EnterMovesFocus(this, ev))
        return;
    TToolWindow::keyPressEvent(ev);
}

void TXFDumpForm::showEvent(QShowEvent* ev)
{
    TToolWindow::showEvent(ev);
    // Only the first show centres the window; after hiding and showing again it stays where the
    // user moved it.
    if (centred_)
        return;
    centred_ = true;
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Subtracting the frame's own centre turns the screen's centre into a top left corner. With
    // 1920 x 1040 available from (0, 0) and an 800 x 600 frame, (959, 519) minus (399, 299) gives
    // (560, 220).
    if (screen)
        move(screen->availableGeometry().center() - QRect(QPoint(), frameGeometry().size()).center());
}

void TXFDumpForm::syncWidths(QTableView* from, QTableView* to, int column, int width)
{
    (void)from;
    // Setting the width below makes the other table emit sectionResized, which calls back into
    // this method with the tables swapped. The flag ends that echo at once.
    if (syncingWidths_)
        return;
    syncingWidths_ = true;
    to->setColumnWidth(column, width);
    syncingWidths_ = false;
}

void TXFDumpForm::DumpButtonLoadClick()
{
    DumpButtonLoad->setEnabled(false);
    const QString file = openFileHook ? openFileHook()
                                      : QFileDialog::getOpenFileName(this, QString(), QString(), kOpenFilter);
    if (!file.isEmpty()) {
        BusyScope busy = WindowJob(QStringLiteral("Loading"));
        QString error;
        // A failed load leaves the document's image as it was, so the views, the title and the
        // Upload menu are left alone too.
        if (doc_.Load(file, &error)) {
            VKTHexFrame->SetImage(&doc_.Image());
            // A new image can have a different number of elements, so the whole model is reset
            // rather than its cells marked as changed.
            dataModel_->Reset();
            setWindowTitle(QStringLiteral("XF Dump of ") + QFileInfo(file).fileName());
            UploadMenu->setEnabled(true);
        } else {
            host::prompts().Message(error + QStringLiteral("  Nothing was loaded."), QStringLiteral("Load"),
                                    host::Icon::Error);
        }
    }
    DumpButtonLoad->setEnabled(true);
}

void TXFDumpForm::DumpButtonSaveClick()
{
    DumpButtonSave->setEnabled(false);
    QString file;
    if (saveFileHook) {
        file = saveFileHook();
    } else {
        // Preselects a filter, which works only while this text equals one entry of kSaveFilter
        // exactly. The dialog's own overwrite question is off because the one below is asked for
        // names from the hook as well.
        QString chosen = QStringLiteral("Intel Hex Files (*.HEX *.hex)");
        file = QFileDialog::getSaveFileName(this, QString(), QString(), kSaveFilter, &chosen,
                                            QFileDialog::DontConfirmOverwrite);
    }
    // The conditions are tested in order: a cancelled choice ends here, a new name is saved
    // without a question, and an existing file is replaced only after a Yes. No is passed as the
    // default answer.
    if (!file.isEmpty() &&
        (!QFileInfo::exists(file) ||
         host::prompts().Ask(QStringLiteral("%1 already exists.  Do you want to replace it?").arg(QFileInfo(file).fileName()),
                             QStringLiteral("Save"), host::Buttons::YesNo, host::Answer::No) == host::Answer::Yes)) {
        QString error;
        if (!doc_.Save(file, &error))
            host::prompts().Message(error + QStringLiteral("  The old file, if any, is unchanged."),
                                    QStringLiteral("Save"), host::Icon::Error);
    }
    DumpButtonSave->setEnabled(true);
}

void TXFDumpForm::PopupItemClick(Col0 mode)
{
    dataModel_->SetMode(mode);
}

void TXFDumpForm::PopupItemJumptoStartClick()
{
    VKTHexFrame->HFTable->scrollToTop();
}

void TXFDumpForm::DumpDoneEdit()
{
    OvcTableVars->viewport()->update();
    // The tags must be renewed before the reset, because the reset makes the table ask the
    // document for its row count and cells again.
    doc_.Retag();
    dataModel_->Reset();
}

namespace service {
// The caller gets a window already shown that deletes itself on closing, so it must not rely on
// the pointer after that.
TXFDumpForm* OpenXFDumpForm(QWidget* owner)
{
    auto* w = new TXFDumpForm(owner);
    w->show();
    return w;
}
}  // namespace service
