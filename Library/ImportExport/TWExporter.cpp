/*
 * Carries an export from the button to the written file and supplies the helpers the formats build
 * on. exportAction ends the sheet, runs the save panel and passes the chosen path to the virtual
 * exportToFile, which does nothing here and is for the formats to override. Such an override can
 * draw on mediaToExport, stringForValue, separator and writeData, and finishes through
 * didExportToFile or presentWriteError. Panels, file opening and error messages go through one
 * replaceable TWExporterInteraction shared by all exporters. The choice of items and the separator
 * are read from the user defaults at the moment of use.
 */
#include "TWExporter.h"

#include "Error.h"
#include "ErrorAlert.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "SelectionMarker.h"
#include "SortDescriptor.h"
#include "TWExporterViewControls.h"
#include "TWManagedPhysicalMedium.h"
#include "UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QIcon>
#include <QtGui/QTextDocument>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QVBoxLayout>

namespace {

// The document window the next save panel hangs from; set by the export action.
QPointer<QWidget> &savePanelWindow()
{
    // The guarded pointer turns null when the window is destroyed, so a late panel or error falls
    // back to having no window.
    static QPointer<QWidget> window;
    return window;
}

// The save panel as a sheet on the document's window; answers once, 1 with the chosen path or 0.
void runFileDialogSavePanel(const QString &proposedFileName, const QString &prompt, const QString &title,
                            std::function<void(int, const QString &)> done)
{
    QWidget *window = savePanelWindow();
    auto *panel = new QFileDialog(window ? window->window() : nullptr, title);
    // Nobody owns the panel once this function has returned, so it must delete itself on closing.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setLabelText(QFileDialog::Accept, prompt);
    panel->setOption(QFileDialog::DontConfirmOverwrite, false);
    panel->selectFile(proposedFileName);
    // finished is emitted on acceptance and on rejection, so done gets an answer after Cancel too.
    // The connection holds done, and with it whatever done keeps alive, until the panel is gone.
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, done = std::move(done)](int result) {
        const QStringList chosen = panel->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            done(1, chosen.first());
        else
            done(0, {});
    });
    // open blocks only the parent window; without a parent the whole application is blocked
    // instead. Neither call waits, so this function returns before the user has answered.
    if (window)
        panel->open();
    else {
        panel->setWindowModality(Qt::ApplicationModal);
        panel->show();
    }
}

TWExporterInteraction defaultInteraction()
{
    TWExporterInteraction ui;
    ui.runSavePanel = runFileDialogSavePanel;
    // The application's path is not used here: the desktop chooses the application for the file
    // itself.
    ui.openFileWithApplication = [](const QString &path, const QString &) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    // This opens the folder that contains the file.
    ui.selectFileInFileViewer = [](const QString &path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    };
    // A failed write is shown on the window the export came from.
    ui.presentError = [](const foundation::Error &error) {
        if (QWidget *window = savePanelWindow())
            appkit::beginErrorSheet(error, window->window(), [](bool) {});
        else
            appkit::runErrorAlert(error);
    };
    // Nothing is needed here, because TWExporter::endSheet closes the dialog itself after calling
    // this.
    ui.endSheet = [](int) {};
    return ui;
}

} // namespace

TWExporter::TWExporter(LibraryDocument *libraryDocument) : m_libraryDocument(libraryDocument) {}

TWExporter::~TWExporter()
{
    // A parent widget may have destroyed the view already; the guarded pointer is then null and
    // the delete does nothing.
    delete m_view.data();
}

QIcon TWExporter::toolbarItemImage() const
{
    return {};
}

QWidget *TWExporter::view()
{
    // A view destroyed along with its window also leaves the pointer null, so the next request
    // builds a new one.
    if (!m_view) {
        m_view = loadView();
        if (m_view)
            m_view->setObjectName(className() + QStringLiteral("View"));
    }
    return m_view;
}

bool TWExporter::isViewLoaded() const
{
    return !m_view.isNull();
}

QWidget *TWExporter::loadView()
{
    auto *view = new QWidget();
    auto *layout = new QVBoxLayout(view);
    layout->addLayout(TWExporterViewControls::inputSourceRow(view));
    layout->addStretch(1);
    layout->addLayout(TWExporterViewControls::buttonRow(*this, view));
    return view;
}

void TWExporter::endSheet(int returnCode)
{
    interaction().endSheet(returnCode);
    if (!m_view)
        return;
    // The hook above may have closed the sheet already; the visibility test keeps done from
    // running a second time.
    if (auto *sheet = qobject_cast<QDialog *>(m_view->window()); sheet && sheet->isVisible())
        sheet->done(returnCode);
}

TWExporterInteraction &TWExporter::interaction()
{
    static TWExporterInteraction ui = defaultInteraction();
    return ui;
}

void TWExporter::resetInteraction()
{
    interaction() = defaultInteraction();
}

QString TWExporter::defaultFileName(QDate today) const
{
    if (!today.isValid())
        today = QDate::currentDate();
    // A fixed pattern instead of the locale's keeps slashes out of the file name and makes the
    // names sort by day. The extension is added by exportAction.
    return QStringLiteral("Library Export ") + today.toString(QStringLiteral("yyyy-MM-dd"));
}

void TWExporter::exportAction()
{
    // The export sheet goes first so that the save panel can take its place on the same window.
    // The code is 0, as in cancel, so it does not tell the two apart.
    endSheet(0);
    // The window must be set before the panel runs, and it stays set so that a later write error
    // appears on it.
    savePanelWindow() = m_libraryDocument ? m_libraryDocument->windowForSheet() : nullptr;
    const QString proposed = defaultFileName() + u'.' + defaultFileExtension();
    interaction().runSavePanel(proposed, QCoreApplication::translate("TWExporter", "Export"),
                               QCoreApplication::translate("TWExporter", "Export File"),
                               // The panel outlives the sheet, so it keeps the exporter alive until it answers.
                               [this, keepAlive = weak_from_this().lock()](int response, const QString &path) {
                                   if (response == 1 && !path.isEmpty())
                                       exportToFile(path);
                               });
}

void TWExporter::cancel()
{
    endSheet(0);
}

TWExporter::MediaList TWExporter::mediaToExport() const
{
    if (!m_libraryDocument)
        return {};
    MediaList media;
    // The numbers are the positions in the pop-up of inputSourceRow: 1 is the displayed list and 2
    // the selection. Anything else, such as 0 or 7, exports the whole library.
    switch (foundation::UserDefaults::standard().integerForKey(QStringLiteral("TWExportInputSource"))) {
    case 2:
        media = m_libraryDocument->selectedMedia();
        break;
    case 1:
        media = m_libraryDocument->mediaOnVisibleSource();
        break;
    default:
        media = m_libraryDocument->physicalMedia();
        break;
    }
    // The sort descriptors work on variants, so the media are wrapped, sorted and unwrapped. The
    // export therefore follows the standard sort order, whatever order the chosen source had.
    QVariantList values;
    for (const auto &medium : media)
        values.append(foundation::objectValue(medium));
    MediaList sorted;
    for (const QVariant &value : foundation::SortDescriptor::sortedArrayUsingDescriptors(
             values, TWManagedPhysicalMedium::classObject().standardSortDescriptors()))
        sorted.append(foundation::sharedObjectInValueAs<coredata::ManagedObject>(value));
    return sorted;
}

void TWExporter::exportToFile(const QString &) {}

void TWExporter::didExportToFile(const QString &path)
{
    const QString application = pathToReceivingApplication();
    if (!application.isEmpty())
        interaction().openFileWithApplication(path, application);
    else
        interaction().selectFileInFileViewer(path);
}

void TWExporter::presentWriteError(const foundation::Error &error)
{
    interaction().presentError(error);
}

QString TWExporter::stringForValue(const QVariant &value)
{
    // Null is tested before the type, since a null number would otherwise be written as "0".
    if (!value.isValid() || value.isNull())
        return QString(u""_qs);
    if (appkit::selectionMarkerInValue(value))
        return QString(u""_qs);
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        // Booleans are handled here because the variant's own conversion would give "true" or
        // "false".
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest form that reads back to the same number is written, with a point in every
        // locale: 0.1 gives "0.1" and 2.0 gives "2".
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDateTime:
        // The form dates describe themselves in: UTC with its offset.
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    default:
        break;
    }
    // The cast gives null for other types, which then go on to the general conversions. Only the
    // plain text of a document is kept.
    if (const auto *document = qvariant_cast<QTextDocument *>(value))
        return document->toPlainText();
    if (value.canConvert<QString>())
        return value.toString();
    if (value.canConvert<QVariantList>()) {
        QStringList parts;
        // Lists are converted recursively, so 1 and the inner list 2, 3 become "(1, (2, 3))". An
        // empty list gives "()", and a null part leaves an empty place between its commas.
        for (const QVariant &part : value.toList())
            parts.append(stringForValue(part));
        return u'(' + parts.join(QStringLiteral(", ")) + u')';
    }
    return QString(u""_qs);
}

QString TWExporter::separator() const
{
    return separatorForIndex(foundation::UserDefaults::standard().integerForKey(m_separatorPreferenceName));
}

QString TWExporter::separatorForIndex(qint64 index)
{
    // The order must match the titles in separatorPopUp: index 1 is "Semicolon" there and joins A
    // and B as "A; B". An unknown index gives no separator, so entries run together.
    switch (index) {
    case 0:
        return QStringLiteral(", ");
    case 1:
        return QStringLiteral("; ");
    case 2:
        return QStringLiteral("/ ");
    case 3:
        return QStringLiteral(" ");
    case 4:
        return QStringLiteral("\n");
    default:
        return QString(u""_qs);
    }
}

bool TWExporter::writeData(const QByteArray &data, const QString &path, bool atomically, foundation::Error *error)
{
    // The error is optional, and the result is always false so that each failing step can return
    // it directly.
    const auto fail = [&](const QString &reason) {
        if (error)
            *error =
                foundation::Error(foundation::CocoaErrorDomain, foundation::FileWriteUnknownError,
                                  {{foundation::FilePathErrorKey, path},
                                   {foundation::LocalizedDescriptionKey,
                                    QCoreApplication::translate("TWExporter", "The file \"%1\" could not be saved.")
                                        .arg(QFileInfo(path).fileName())},
                                   {foundation::LocalizedFailureReasonErrorKey, reason}});
        return false;
    };
    if (atomically) {
        // QSaveFile writes to a temporary file that replaces the target only on commit. Each early
        // return drops it and leaves an existing file as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return fail(file.errorString());
        // A short write counts as a failure as well, not only the -1 of an error.
        if (file.write(data) != data.size())
            return fail(file.errorString());
        if (!file.commit())
            return fail(file.errorString());
        return true;
    }
    // Here the old content is gone as soon as the file opens, so a failed write can leave a
    // partial file behind.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(file.errorString());
    if (file.write(data) != data.size())
        return fail(file.errorString());
    return true;
}
