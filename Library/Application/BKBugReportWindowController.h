#pragma once

#include "TWExceptionHandler.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <functional>
#include <optional>

class QComboBox;
class QDialog;
class QLineEdit;
class QPushButton;
class QTextEdit;

inline const QString BKBugReportLastPresentedCrashReportFilename =
    QStringLiteral("BKBugReportLastPresentedCrashReportFilename");

// The problem-report window: the user picks a type, writes a title and a description, and sending opens a
// prepared mail to the maker in the user's mail program. At start it offers the newest recent crash report, and
// it decides for the exception handler which exceptions are logged and which end the program. One per process,
// made at launch by the application delegate. Main thread only, except the exception-handler calls.
class BKBugReportWindowController : public QObject, public TWExceptionHandler::Delegate {
    Q_OBJECT
public:
    // Becomes the exception handler's delegate and looks for a crash report to offer one second later.
    explicit BKBugReportWindowController(QObject *parent = nullptr);
    ~BKBugReportWindowController() override;

    static QString windowNibName() { return QStringLiteral("BKBugReport"); }

    int bugReportType() const { return m_bugReportType; }
    void setBugReportType(int type);
    QString bugReportTitleString() const { return m_bugReportTitleString; }
    void setBugReportTitleString(const QString &title);
    // The description as plain text.
    QString bugReportAttributedString() const { return m_bugReportAttributedString; }
    void setBugReportAttributedString(const QString &text);
    // Dictionaries with "title" (English) and "localizedTitle", in menu order; built once per process.
    static QVariantList bugReportTypes();
    bool sendButtonIsEnabled() const { return !m_bugReportTitleString.isEmpty(); }

    // Loaded on first use.
    QDialog *window();
    bool isWindowVisible() const;
    // Resets and shows an empty form, unless the window is already on screen.
    void showWindow();
    void sendBugReport();
    void _checkForOldCrashReports();
    // Where crash reports are looked for, in order.
    static QStringList crashReportFolders();

    bool exceptionHandlerShouldLogException(const foundation::Exception &exception, unsigned mask) override;
    bool exceptionHandlerShouldHandleException(const foundation::Exception &exception, unsigned mask) override;

    // The block of system information that leads every report, one "label: value\n" line per known item.
    static QString systemInformationString();
    // "%dx %@ %@%@%@": processors, clock, type, family, 64-bit.
    static QString processorDescription(int physicalProcessors, quint64 frequencyHz, const QString &typeName,
                                        const QString &familyName, bool is64Bit);
    static QString processorTypeName(int cpuType);
    // Empty for a family code not in the table.
    static QString processorFamilyName(quint32 cpuFamily);
    static QString subjectForReport(const QString &version, int type, const QString &title);

    static QString supportEmailAddress();
    // The report as a mailto: link; each part escaped as UTF-8, with "$&+,/:;=?@'# " escaped as well. A body that
    // would make the link longer than maximumMailURLLength is cut, and says so.
    static QString mailtoURLString(const QString &recipient, const QString &subject, const QString &body);
    static QString percentEscaped(const QString &text);
    static constexpr qsizetype maximumMailURLLength = 64 * 1024;

    // How the frontmost library counts its items: (all items, media-library collections); empty when unknown.
    using ItemCounter = std::function<std::optional<std::pair<qint64, std::optional<qint64>>>()>;
    static void setItemCounter(ItemCounter counter);

signals:
    void bugReportChanged();

private:
    void updateWindowFromProperties();

    int m_bugReportType = 0;
    QString m_bugReportTitleString;
    QString m_bugReportAttributedString;
    QPointer<QDialog> m_window;
    QPointer<QComboBox> m_typePopUp;
    QPointer<QLineEdit> m_titleField;
    QPointer<QTextEdit> m_descriptionView;
    QPointer<QPushButton> m_sendButton;
    bool m_updatingWindow = false;
};
