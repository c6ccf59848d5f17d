/*
 * Answers the program's dialog, cursor, capture and geometry requests with Qt widgets. Callers
 * start at QtDialogHost(), which makes the host and installs the rule that ties dialogs to their
 * opener. A dialog request passes through one local Qt dialog: its texts and buttons are set, an
 * optional place callback gets the outer size and returns the position, exec blocks, and the
 * outcome comes back as a plain number, bool or string. The main form is the shared state behind
 * most calls; it and the progress window are held by guarded pointers, so a destroyed widget reads
 * as null. Mouse capture is kept in WindowHelpers, not in the host.
 */
#include "platform/QtDialogHost.h"

#include "platform/Folders.h"
#include "platform/InputDlgF.h"
#include "platform/ProgressF.h"
#include "platform/WindowHelpers.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <map>

// Cursor numbers and Qt cursor shapes are cast into each other unchanged by ControlCursor and
// SetControlCursor. If these values ever stopped matching, the casts would still compile but show
// the wrong cursor, so the build stops here instead.
static_assert(int(crDefault) == int(Qt::ArrowCursor) && int(crHourGlass) == int(Qt::WaitCursor) &&
              int(crAppStart) == int(Qt::BusyCursor));

TQtDialogHost::TQtDialogHost() = default;
TQtDialogHost::~TQtDialogHost() = default;

namespace {
// Calls the activation handler whenever the dialog becomes the active window.
class TActivateFilter : public QObject {
  public:
    // The parent owns the filter: ShowMessage passes its local box, so the filter and the copied
    // handler end with that box.
    TActivateFilter(QObject* parent, std::function<void(void*)> f)
        : QObject(parent), onActivate(std::move(f)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        // The handler receives the watched object itself as an untyped pointer. Returning false
        // afterwards lets the box process its own activation as usual.
        if (e->type() == QEvent::WindowActivate && onActivate) onActivate(o);
        return false;
    }
    std::function<void(void*)> onActivate;
};
} // namespace

// Each added button is remembered with its result number, and the clicked button is looked up
// after exec. The return value of exec is not used, because buttons added with a text and a role
// have no standard button code. Closing the box without a known button gives the escape result.
int TQtDialogHost::ShowMessage(const TMessageDlgRequest& request) {
    // The box belongs to the window it is raised from, and stands above it.
    QMessageBox box(DialogOwner(MainWidget));
    switch (request.type) {
    case TMsgDlgType::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case TMsgDlgType::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case TMsgDlgType::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case TMsgDlgType::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    }
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setText(QString::fromStdString(request.text));
    // Plain text keeps characters such as < and & in a message literal; Qt would otherwise guess
    // whether the text is rich text.
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);

    // The order decides the default button: the first requested one in this list takes it. A
    // request for mbNo and mbCancel makes mbNo the default, and adding mbYes moves the default to
    // mbYes. Where the buttons stand also depends on their roles and the desktop style.
    static constexpr TMsgDlgBtn kOrder[] = {mbYes, mbNo, mbOK, mbCancel, mbNoToAll, mbYesToAll};
    std::map<QAbstractButton*, int> results;
    QAbstractButton* escape = nullptr;
    const int escapeResult = MsgDlgEscapeResult(request.buttons);
    for (TMsgDlgBtn b : kOrder) {
        if (!(request.buttons & b)) continue;
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        if (b == mbYes || b == mbYesToAll) role = QMessageBox::YesRole;
        if (b == mbNo || b == mbNoToAll) role = QMessageBox::NoRole;
        if (b == mbCancel) role = QMessageBox::RejectRole;
        QPushButton* btn = box.addButton(QString::fromUtf8(MsgDlgButtonCaption(b)), role);
        results[btn] = MsgDlgButtonResult(b);
        // Esc and the window's close button act as the button whose result equals the escape
        // result. No button may match; then escape stays null and Qt's own choice of escape button
        // applies.
        if (MsgDlgButtonResult(b) == escapeResult) escape = btn;
        if (!box.defaultButton()) box.setDefaultButton(btn);
    }
    if (escape) box.setEscapeButton(escape);
    if (request.onActivate) box.installEventFilter(new TActivateFilter(&box, request.onActivate));

    // The layout must be settled before the size is read, since place computes the position from
    // it.
    box.adjustSize();
    if (request.place) {
        const QSize outer = box.frameGeometry().size();
        const TPoint p = request.place(outer.width(), outer.height());
        box.move(p.x, p.y);
    }
    box.exec();
    // clickedButton is null when no button ended the box. Null is not a key of the map, so the
    // lookup then falls through to the escape result.
    auto it = results.find(box.clickedButton());
    return it != results.end() ? it->second : escapeResult;
}

// The text is copied into value whether or not the dialog was accepted, so a caller that must keep
// its old value on cancel has to test the result first.
bool TQtDialogHost::InputDialog(const TInputDlgRequest& request, std::string& value) {
    TInputDlgF dlg(DialogOwner(MainWidget));
    dlg.Setup(QString::fromStdString(request.caption), QString::fromStdString(request.initialText),
              QString::fromStdString(request.prompt));
    if (request.place) {
        // Read after Setup, so that place sees the dialog with its texts in it.
        const TPoint p = request.place(dlg.frameGeometry().width(), dlg.frameGeometry().height());
        dlg.move(p.x, p.y);
    }
    const bool ok = dlg.exec() == QDialog::Accepted;
    value = dlg.ValueText.toStdString();
    return ok;
}

namespace {
// "description|patterns|description|patterns" to Qt's name filters "description (patterns)".
// A description that already ends with a bracketed pattern list gets the real patterns there.
QStringList NameFilters(const std::string& filter) {
    // For example "Text (*.txt)|*.txt;*.log" splits into two parts, the description is cut to
    // "Text", and the result is the single filter "Text (*.txt *.log)".
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken in pairs, and a last description without patterns is dropped. An empty
    // filter string splits into one empty part, so it gives an empty list and the dialog keeps its
    // default filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i].trimmed();
        const QString patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        const qsizetype open = desc.lastIndexOf(QLatin1Char('('));
        // Only the last bracket pair is removed; earlier brackets belong to the description and
        // stay.
        if (desc.endsWith(QLatin1Char(')')) && open >= 0) desc.truncate(open);
        out << desc.trimmed() + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out;
}

// Qt's file list writes modification dates in the system's locale, which is English under the C
// locale, and its type column in English whatever the locale (Qt's translations leave it out);
// the rest of the interface speaks Japanese, so the dates and the types do too.
class TInterfaceDates : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        // In QFileSystemModel column 2 is the type and column 3 the modification date. Only the
        // displayed text is replaced; icons, alignment and other roles still come from the base
        // class.
        if (role == Qt::DisplayRole && (index.column() == 2 || index.column() == 3))
            if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel())) {
                // The file model understands only its own indexes, so the proxy's index has to be
                // translated before it is asked.
                const QModelIndex at = mapToSource(index);
                if (index.column() == 3)
                    return QLocale(QLocale::Japanese, QLocale::Japan).toString(files->lastModified(at), QLocale::ShortFormat);
                if (files->isDir(at)) return QString::fromUtf8("フォルダー");
                const QString suffix = files->fileInfo(at).suffix();
                // Only the part after the last dot counts: "notes.tar.gz" is shown as "GZ ファイル".
                return suffix.isEmpty() ? QString::fromUtf8("ファイル") : suffix.toUpper() + QString::fromUtf8(" ファイル");
            }
        return QIdentityProxyModel::data(index, role);
    }
};

// The list's type and date columns as wide as their texts (Qt's own widths cut the dates).
void WidenFileColumns(QFileDialog& dlg) {
    auto* list = dlg.findChild<QTreeView*>();
    // A dialog that has no Qt tree view of its own has no columns to widen.
    if (!list) return;
    const QFontMetrics fm(list->font());
    const int pad = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list) + 16;
    // The sample has two digits in month, day, hour and minute, which makes it as long as the
    // short format gets for a four-digit year.
    const QString date = QLocale(QLocale::Japanese, QLocale::Japan)
                             .toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
    QHeaderView* header = list->header();
    // Taking the larger value means a column is only ever widened, never made narrower than Qt had
    // it.
    header->resizeSection(2, std::max(header->sectionSize(2), fm.horizontalAdvance(QString::fromUtf8("フォルダー")) + pad));
    header->resizeSection(3, std::max(header->sectionSize(3), fm.horizontalAdvance(date) + pad));
}
} // namespace

// fileName is written only when a file is accepted; on cancel it keeps its value. A read-only
// target refused while saving brings the same dialog up again, so the function returns only with
// an acceptable name or a cancel.
bool TQtDialogHost::FileDialog(const TFileDlgRequest& request, std::string& fileName) {
    QFileDialog dlg(DialogOwner(MainWidget), QString::fromStdString(request.title), QString::fromStdString(request.folder));
    dlg.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile also accepts names of files that do not exist, for opening as well as saving, so a
    // caller that opens the result must handle a missing file.
    dlg.setFileMode(QFileDialog::AnyFile);
    if (!request.save || !request.overwritePrompt) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList filters = NameFilters(request.filter);
    if (!filters.isEmpty()) dlg.setNameFilters(filters);
    if (!request.defaultExt.empty()) dlg.setDefaultSuffix(QString::fromStdString(request.defaultExt));
    // The lambda refers to dlg and request by reference. That holds because the connection ends
    // with dlg, which lives only during this call.
    if (request.typeChanged)
        QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, &request, filters](const QString& f) {
            const qsizetype i = filters.indexOf(f);
            // typeChanged counts filters from 1: choosing the first entry passes 1, the second 2.
            // Its answer becomes the suffix added to names typed without one.
            if (i >= 0) dlg.setDefaultSuffix(QString::fromStdString(request.typeChanged(int(i) + 1)));
        });
    dlg.setSizeGripEnabled(true);
    dlg.setProxyModel(new TInterfaceDates(&dlg));
    WidenFileColumns(dlg);
    if (!request.fileName.empty()) dlg.selectFile(QString::fromStdString(request.fileName));
    for (;;) {
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
        const QString chosen = dlg.selectedFiles().first();
        const QFileInfo info(chosen);
        // Both tests are needed: a superuser may write to a file that has no write permission set,
        // so isWritable alone would not report it as read-only.
        const bool readOnly =
            !info.isWritable() || !(info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
        // exists matters here because a new file name also counts as not writable, and without it
        // no new file could be saved.
        if (request.save && request.refuseReadOnly && info.exists() && readOnly) {
            QMessageBox::warning(&dlg, dlg.windowTitle(),
                                 chosen + QString::fromUtf8(" は読み取り専用です。\n別の名前を指定してください。"));
            continue;
        }
        fileName = chosen.toStdString();
        return true;
    }
}

TProgressView* TQtDialogHost::ProgressForm() {
    // Made on first use and without a parent, so no other window's destruction takes it along.
    // Should it be destroyed, the guarded pointer turns null and the next call makes a new one.
    if (!Progress) Progress = new TProgressF();
    return Progress.data();
}

TPoint TQtDialogHost::CursorPos() {
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

TScreenRect TQtDialogHost::WorkArea() {
    QScreen* s = QGuiApplication::primaryScreen();
    // The available geometry leaves out panels and task bars; without any screen the base class
    // supplies the answer.
    if (!s) return TDialogHost::WorkArea();
    const QRect r = s->availableGeometry();
    return {r.left(), r.top(), r.width(), r.height()};
}

TMainFormGeometry TQtDialogHost::MainFormGeometry() {
    TMainFormGeometry g;
    // Without a main form the default record is returned, and exists is what tells the caller to
    // ignore the bounds.
    if (!MainWidget) return g;
    g.exists = true;
    const QRect r = MainWidget->frameGeometry();
    g.bounds = {r.left(), r.top(), r.width(), r.height()};
    g.maximised = MainWidget->isMaximized();
    g.minimised = MainWidget->isMinimized();
    return g;
}

bool TQtDialogHost::AppActive() {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool TQtDialogHost::MainFormActive() {
    // The first test is needed because activeWindow is null while another program is in front; a
    // missing main form would then compare equal and count as active.
    return MainWidget && QApplication::activeWindow() == MainWidget.data();
}

TSize TQtDialogHost::FormSize(TForm* form) {
    if (!form) return {};
    const QRect r = form->frameGeometry();
    return {r.width(), r.height()};
}

void TQtDialogHost::MoveForm(TForm* form, int x, int y) {
    if (form) form->move(x, y);
}

int TQtDialogHost::ControlCursor(TForm* control) {
    // A null control means the main form. With neither present, reading gives crDefault and
    // setting does nothing.
    QWidget* w = Resolve(control);
    return w ? static_cast<int>(w->cursor().shape()) : crDefault;
}

void TQtDialogHost::SetControlCursor(TForm* control, int cursor) {
    if (QWidget* w = Resolve(control)) w->setCursor(QCursor(static_cast<Qt::CursorShape>(cursor)));
}

// The current cursor follows the control's cursor under Qt; nothing more to set.
void TQtDialogHost::SetCurrentCursor(int) {}

void TQtDialogHost::RestoreScreenCursor() {
    // Override cursors form a stack, and one restore removes only the top one. The loop empties it
    // however many were pushed.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

bool TQtDialogHost::MouseCaptured() {
    return AppCapture() != nullptr;
}

void TQtDialogHost::ReleaseCapture() {
    ReleaseAppCapture();
}

void TQtDialogHost::CaptureMouse(TForm* control) {
    // When neither the control nor a main form exists, an earlier capture stays as it was.
    if (QWidget* w = Resolve(control)) SetAppCapture(w);
}

void TQtDialogHost::ProcessEvents() {
    // Pending events are handled inside this call, so click handlers and timers can run before it
    // returns, and callers must expect their state to have changed.
    QCoreApplication::processEvents();
}

// The namespace prefix is essential: inside the class the bare name means this member, which would
// call itself without end.
std::string TQtDialogHost::DesktopFolder() { return platform::DesktopFolder(); }
std::string TQtDialogHost::DocumentsFolder() { return platform::DocumentsFolder(); }

void TQtDialogHost::OpenPath(const std::string& path) {
    // fromLocalFile encodes the path, so characters such as # or % are not read as parts of a URL.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

TQtDialogHost& QtDialogHost() {
    // One host per application object; widgets of an earlier application are not reused.
    static QCoreApplication* owner = nullptr;
    static TQtDialogHost* host = nullptr;
    // A host obtained before the application object exists is replaced by the first call after it
    // does, and a main form set on the earlier host is not carried over.
    if (!host || owner != QCoreApplication::instance()) {
        host = new TQtDialogHost();
        owner = QCoreApplication::instance();
        InstallDialogOpenerRule();
    }
    return *host;
}
