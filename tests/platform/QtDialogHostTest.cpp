#include <gtest/gtest.h>

#include "platform/QtDialogHost.h"
#include "tests/platform/QtAppEnv.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QTreeView>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace {
// Acts on the modal window as soon as the modal loop runs it; gives up after many event-loop
// turns by rejecting whatever is modal, so a test can never hang on the window.
void WhenModal(std::function<bool(QWidget*)> act, int tries = 2000) {
    QTimer::singleShot(0, [act, tries] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && act(w)) return;
        if (tries > 0) {
            WhenModal(act, tries - 1);
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
            d->reject();
        }
    });
}
} // namespace

// The window system's host answers unless a test double is installed over it; the Qt host
// knows the desktop's folders, the silent base host none.
TEST(QtDialogHost, AnswersAsTheWindowSystemsHostUnderADouble) {
    TestApp();
    EXPECT_EQ(&DialogHost(), static_cast<TDialogHost*>(&QtDialogHost()));
    TDialogHost silent;
    InstallDialogHost(&silent);
    EXPECT_EQ(&DialogHost(), &silent);
    EXPECT_EQ(DialogHost().DocumentsFolder(), "");
    InstallDialogHost(nullptr);
    EXPECT_EQ(&DialogHost(), static_cast<TDialogHost*>(&QtDialogHost()));
    EXPECT_FALSE(DialogHost().DocumentsFolder().empty());
    InstallWindowSystemHost(nullptr);
    EXPECT_NE(&DialogHost(), static_cast<TDialogHost*>(&QtDialogHost()));
    InstallWindowSystemHost(&QtDialogHost());
}

// The Qt message box carries the caption, the button captions and gives their results.
TEST(QtDialogHost, MessageBoxButtonsGiveTheirResults) {
    TestApp();
    const struct {
        const char* click;
        int result;
    } rows[] = {{"はい(&Y)", mrYes},
                {"いいえ(&N)", mrNo},
                {"すべていいえ(&O)", mrNoToAll},
                {"すべてはい(&A)", mrYesToAll}};
    for (const auto& row : rows) {
        QString title;
        QStringList captions;
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) return false;
            title = box->windowTitle();
            for (QAbstractButton* b : box->buttons()) {
                captions << b->text();
                if (b->text() == QString::fromUtf8(row.click)) b->click();
            }
            return true;
        });
        TMessageDlgRequest r;
        r.type = TMsgDlgType::Confirmation;
        r.caption = MsgDlgCaption(r.type);
        r.text = "どうしますか";
        r.buttons = mbYes | mbNo | mbNoToAll | mbYesToAll;
        r.place = [](int, int) { return TPoint{10, 20}; };
        EXPECT_EQ(QtDialogHost().ShowMessage(r), row.result) << row.click;
        EXPECT_EQ(title, QStringLiteral("確認"));
        EXPECT_EQ(captions.size(), 4);
    }
}

TEST(QtDialogHost, EscapeGivesCancelResult) {
    TestApp();
    WhenModal([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return false;
        box->escapeButton()->click();
        return true;
    });
    TMessageDlgRequest r;
    r.type = TMsgDlgType::Confirmation;
    r.buttons = mbOK | mbCancel;
    EXPECT_EQ(QtDialogHost().ShowMessage(r), mrCancel);
}

TEST(QtDialogHost, InputDialogReturnsEnteredTextOrCancels) {
    TestApp();
    TInputDlgRequest r;
    r.caption = "名前";
    r.prompt = "新しい部品名を入力してｴﾝﾀｰｷｰを押して下さい。";
    r.initialText = "元";
    std::string value;
    WhenModal([](QWidget* w) {
        auto* d = qobject_cast<QDialog*>(w);
        if (!d) return false;
        d->reject();
        return true;
    });
    EXPECT_FALSE(QtDialogHost().InputDialog(r, value));
    EXPECT_EQ(value, "元");
}

TEST(QtDialogHost, ProgressFormExistsOnce) {
    TestApp();
    TProgressView* p = QtDialogHost().ProgressForm();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, QtDialogHost().ProgressForm());
    EXPECT_FALSE(p->IsVisible());
}

// The open dialog on a folder; false when it was cancelled (the answer set with WhenModal
// closes it).
static bool OpenFileDialogOn(const QString& folder) {
    TFileDlgRequest r;
    r.title = "開く";
    r.folder = folder.toStdString();
    std::string name;
    return QtDialogHost().FileDialog(r, name);
}

// The file dialog's list writes modification dates in Japanese like the rest of the interface,
// also under the C locale the tests run in (where Qt alone would write "5 Mar 2024 14:07").
TEST(QtDialogHost, FileDialogDatesSpeakTheInterfaceLanguage) {
    TestApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("board.pbd")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();
    QString shown;
    WhenModal([&](QWidget* w) {
        auto* list = w->findChild<QTreeView*>();
        if (!list || !list->model()) return false;
        const QAbstractItemModel* m = list->model();
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < m->rowCount(root); ++row)
            if (m->index(row, 0, root).data().toString() == QStringLiteral("board.pbd"))
                shown = m->index(row, 3, root).data().toString();
        if (shown.isEmpty()) return false; // the folder is still being read
        qobject_cast<QDialog*>(w)->reject();
        return true;
    });
    EXPECT_FALSE(OpenFileDialogOn(dir.path()));
    EXPECT_EQ(shown.toStdString(), "2024/03/05 14:07");
}

// A box or dialog opened from a stay-on-top dialog belongs to that dialog: the box is its child,
// and a dialog kept between uses with the main window as owner is made transient for it while it
// shows, so that the window manager keeps both above the dialog they were opened from. Opened
// from nowhere, the kept dialog belongs to its own owner again.
TEST(QtDialogHost, BoxesAndDialogsBelongToTheDialogTheyAreOpenedFrom) {
    TestApp();
    QWidget main;
    main.resize(400, 300);
    main.show();
    QtDialogHost().SetMainFormWidget(&main);
    QDialog top(&main);
    top.setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    top.resize(200, 100);
    QDialog kept(&main); // made once with the main window as its owner
    kept.resize(100, 50);

    QWidget* boxParent = nullptr;
    QWindow *boxTransient = nullptr, *keptTransient = nullptr;
    // Shows the kept dialog modally and notes whom it is transient for.
    auto showKept = [&] {
        WhenModal([&](QWidget* w) {
            if (w != &kept) return false;
            keptTransient = kept.windowHandle()->transientParent();
            kept.reject();
            return true;
        });
        kept.exec();
    };
    QTimer::singleShot(0, [&] {
        // Inside the stay-on-top dialog's modal loop: a message box, then the kept dialog.
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) return false;
            boxParent = box->parentWidget();
            boxTransient = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
            box->buttons().first()->click();
            return true;
        });
        TMessageDlgRequest r;
        r.type = TMsgDlgType::Error;
        r.caption = "エラー";
        r.text = "ﾌｧｲﾙｺﾋﾟｰに失敗しました。";
        r.buttons = mbOK;
        QtDialogHost().ShowMessage(r);
        showKept();
        top.reject();
    });
    top.exec();
    EXPECT_EQ(boxParent, &top) << "the box belongs to the dialog it was raised from";
    EXPECT_EQ(boxTransient, top.windowHandle());
    EXPECT_EQ(keptTransient, top.windowHandle()) << "the kept dialog stands above the dialog that opened it";

    // Opened with no dialog in use (and no active window offscreen): its own owner's window.
    keptTransient = nullptr;
    showKept();
    if (QApplication::activeWindow() == nullptr || QApplication::activeWindow() == &main) {
        EXPECT_EQ(keptTransient, main.windowHandle());
    }
    QtDialogHost().SetMainFormWidget(nullptr);
}

// The type column speaks the interface's language too (Qt writes "Folder" and "pbd File" in any
// locale), and the type and date columns are wide enough for their texts.
TEST(QtDialogHost, FileDialogTypesSpeakTheInterfaceLanguageAndFit) {
    TestApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("lessons")));
    QFile file(dir.filePath(QStringLiteral("board.pbd")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QString folderType, fileType, date;
    int dateWidth = 0, dateNeeds = 0, typeWidth = 0, typeNeeds = 0;
    WhenModal([&](QWidget* w) {
        auto* list = w->findChild<QTreeView*>();
        if (!list || !list->model()) return false;
        const QAbstractItemModel* m = list->model();
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < m->rowCount(root); ++row) {
            const QString name = m->index(row, 0, root).data().toString();
            if (name == QStringLiteral("lessons")) folderType = m->index(row, 2, root).data().toString();
            if (name == QStringLiteral("board.pbd")) {
                fileType = m->index(row, 2, root).data().toString();
                date = m->index(row, 3, root).data().toString();
            }
        }
        if (folderType.isEmpty() || fileType.isEmpty()) return false; // the folder is still being read
        const QFontMetrics fm(list->font());
        typeWidth = list->header()->sectionSize(2);
        typeNeeds = fm.horizontalAdvance(folderType);
        dateWidth = list->header()->sectionSize(3);
        dateNeeds = fm.horizontalAdvance(date);
        qobject_cast<QDialog*>(w)->reject();
        return true;
    });
    EXPECT_FALSE(OpenFileDialogOn(dir.path()));
    EXPECT_EQ(folderType.toStdString(), "フォルダー");
    EXPECT_EQ(fileType.toStdString(), "PBD ファイル");
    EXPECT_GT(typeWidth, typeNeeds);
    EXPECT_GT(dateWidth, dateNeeds) << date.toStdString();
}
