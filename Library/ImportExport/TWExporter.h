#pragma once

#include <QtCore/QDate>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class LibraryDocument;
class QIcon;
class QWidget;
namespace coredata {
class ManagedObject;
}
namespace foundation {
class Error;
}

// What an exporter asks of the window around it: the save panel, the hand-over of the written file and the
// presentation of errors. The export sheet installs the real ones; tests install recorders.
struct TWExporterInteraction {
    // Shows the save panel with the proposed file name; calls back with the response (1 confirmed) and the path.
    std::function<void(const QString &proposedFileName, const QString &prompt, const QString &title,
                       std::function<void(int response, const QString &path)>)>
        runSavePanel;
    std::function<void(const QString &path, const QString &applicationPath)> openFileWithApplication;
    std::function<void(const QString &path)> selectFileInFileViewer;
    std::function<void(const foundation::Error &)> presentError;
    // Ends the export sheet that holds the exporter's view.
    std::function<void(int returnCode)> endSheet;
};

// The base of every export format: the format's file name and extension, the media to export, the save panel,
// values as text, list separators and the hand-over of the written file. Owned by the export sheet. Main thread.
class TWExporter : public std::enable_shared_from_this<TWExporter> {
public:
    using MediaList = QList<std::shared_ptr<coredata::ManagedObject>>;

    explicit TWExporter(LibraryDocument *libraryDocument);
    virtual ~TWExporter();
    TWExporter(const TWExporter &) = delete;
    TWExporter &operator=(const TWExporter &) = delete;

    static TWExporterInteraction &interaction();
    static void resetInteraction();

    virtual QString className() const { return QStringLiteral("TWExporter"); }
    // Without a date: today, in local time.
    virtual QString defaultFileName(QDate today = {}) const;
    virtual QString defaultFileExtension() const { return QStringLiteral("txt"); }
    // Empty: the written file is revealed instead of opened.
    virtual QString pathToReceivingApplication() const { return {}; }
    virtual QString toolbarItemLabel() const { return {}; }
    // The picture of the format's toolbar item.
    virtual QIcon toolbarItemImage() const;

    // The exporter's view, built the first time it is asked for; it goes with the exporter.
    QWidget *view();
    bool isViewLoaded() const;

    LibraryDocument *libraryDocument() const { return m_libraryDocument; }
    QString separatorPreferenceName() const { return m_separatorPreferenceName; }
    void setSeparatorPreferenceName(const QString &name) { m_separatorPreferenceName = name; }

    virtual void willBecomeActiveExporter() {}
    void exportAction();
    void cancel();

    MediaList mediaToExport() const;
    // Writes the file; every format hands the file over when the write succeeded.
    virtual void exportToFile(const QString &path);
    void didExportToFile(const QString &path);
    // Presents a failed write; the file is not handed over.
    void presentWriteError(const foundation::Error &error);

    static QString stringForValue(const QVariant &value);
    virtual QString stringByEscapingString(const QString &string) const { return string; }
    QString separator() const;
    static QString separatorForIndex(qint64 index);

    // Writes the data to the path, atomically when asked; false with the error set.
    static bool writeData(const QByteArray &data, const QString &path, bool atomically, foundation::Error *error);

protected:
    // Builds the view: the format's options, the choice of items, Cancel and Export. The base offers the choice of
    // items and the buttons.
    virtual QWidget *loadView();

private:
    // Ends the sheet that holds the view.
    void endSheet(int returnCode);

    QPointer<QWidget> m_view;
    LibraryDocument *m_libraryDocument;
    QString m_separatorPreferenceName = QStringLiteral("TWExportSeparatorIndex");
};
