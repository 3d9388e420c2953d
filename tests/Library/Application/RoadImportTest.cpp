#include "LibraryWindowFixture.h"

#include "FetchRequest.h"
#include "TWCatalogueMediaTypes.h"
#include "TWLibraryV1Importer.h"
#include "TWLibraryV2Importer.h"
#include "TWLibraryV3Importer.h"

#include <QtCore/QScopeGuard>

#include <QtCore/QTimer>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

namespace {

// Every window or dialog that comes up while it watches, as the user saw it; each message box is read and then
// answered with Escape, as a user would, so that nothing waits on it.
class ShownWindows : public QObject {
public:
    explicit ShownWindows(QWidget *libraryWindow) : m_libraryWindow(libraryWindow)
    {
        // What is up already is not what the user is shown next.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                m_known.append(widget);
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start(20);
    }

    // "title | text | informative text" of each message box, and the class of any other window, in order.
    QStringList seen;

    void look()
    {
        QList<QWidget *> shown = QApplication::topLevelWidgets();
        for (QDialog *sheet : m_libraryWindow->findChildren<QDialog *>())
            shown.append(sheet);
        for (QWidget *widget : std::as_const(shown)) {
            // Menus and the completion lists of the file panel are the user's own doing.
            if (!widget->isVisible() || widget == m_libraryWindow || m_known.contains(widget) ||
                widget->windowType() == Qt::Popup || qobject_cast<QFileDialog *>(widget))
                continue;
            m_known.append(widget);
            if (auto *box = qobject_cast<QMessageBox *>(widget)) {
                seen.append(box->text() + QStringLiteral(" | ") + box->informativeText());
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                seen.append(QString::fromLatin1(widget->metaObject()->className()));
            }
        }
    }

private:
    QWidget *m_libraryWindow;
    QTimer m_timer;
    QList<QPointer<QWidget>> m_known;
};

// A file that is no library of the version, lying where that version kept its library, so that the import's panel
// opens beside it.
struct WrongFileCase {
    int version;
    QUrl (*defaultDataFileURL)();
    QByteArray contents;
    const char *expected; // part of what the error says a right file would be
};

class RoadImport : public LibraryWindow {
protected:
    qint64 itemCount() const
    {
        foundation::Error error;
        return document->libraryManagedObjectContext()->countForFetchRequest(coredata::FetchRequest(TWMediumEntityName),
                                                                             &error);
    }

    // File ▸ Import ▸ the version's entry, with the keyboard only.
    void chooseImportFromVersion(int version)
    {
        QTest::keyClick(window(), Qt::Key_F, Qt::AltModifier);
        QMenu *file = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(file) << "Alt+F opens the File menu";
        QMenu *import = nullptr;
        for (int step = 0; step < 10 && !import; ++step) {
            QTest::keyClick(file, Qt::Key_Down);
            if (file->activeAction() && file->activeAction()->menu())
                import = file->activeAction()->menu();
        }
        ASSERT_TRUE(import) << "the Import submenu is reached with the arrows";
        QTest::keyClick(file, Qt::Key_Right);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == import; }));
        for (int step = 1; step < version; ++step)
            QTest::keyClick(import, Qt::Key_Down);
        QTest::keyClick(import, Qt::Key_Return);
    }
};

TEST_F(RoadImport, AWrongFileGetsAClearErrorNamingItAndNothingElseHappens)
{
    const WrongFileCase cases[] = {
        {1, &TWLibraryV1Importer::defaultDataFileURL, "<html><body>A web page</body></html>",
         "\u201cLibrary Media Data.xml\u201d"},
        {2, &TWLibraryV2Importer::defaultDataFileURL, "just some notes\n", "\u201c.bramblylibrary2backup\u201d"},
        {3, &TWLibraryV3Importer::defaultDataFileURL, "just some notes\n",
         "\u201cBrambly Library Items.bramblylibrary3\u201d"},
    };
    for (const WrongFileCase &wrong : cases) {
        const QString path = wrong.defaultDataFileURL().toLocalFile();
        const QString fileName = QFileInfo(path).fileName();
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(wrong.contents);
        }
        const auto removeFile = qScopeGuard([&] { QFile::remove(path); });
        const qint64 items = itemCount();
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        ShownWindows shown(window());

        chooseImportFromVersion(wrong.version);
        QFileDialog *panel = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (panel = window()->findChild<QFileDialog *>()) && panel->isVisible(); }));
        auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        ASSERT_EQ(panel->directory(), QFileInfo(path).dir()) << "the panel opens where the version kept its library";
        QTest::keyClicks(name, fileName);
        // The panel offers to complete the name, which the user has typed whole.
        if (QWidget *completions = QApplication::activePopupWidget())
            QTest::keyClick(completions, Qt::Key_Escape);
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.seen.isEmpty(); }, 10000)) << "something is said";
        // Whatever else would come comes within the next passes of the event loop.
        QTest::qWait(300);
        shown.look();

        ASSERT_EQ(shown.seen.size(), 1) << shown.seen.join(QStringLiteral("\n")).toStdString();
        const QString said = shown.seen.constFirst();
        EXPECT_TRUE(said.startsWith(
            QStringLiteral("\u201c%1\u201d is not a Brambly Library %2 library. | ").arg(fileName).arg(wrong.version)))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(wrong.expected))) << said.toStdString();
        EXPECT_EQ(itemCount(), items);
        EXPECT_FALSE(document->undoManager()->undoActionName().startsWith(QStringLiteral("Import")))
            << "nothing was recorded";
        EXPECT_TRUE(QFile::exists(path)) << "the file is left alone";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window()->findChild<QFileDialog *>(); })) << "the panel is gone";
    }
}

} // namespace
