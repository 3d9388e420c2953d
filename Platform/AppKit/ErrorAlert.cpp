/*
 * Presents errors and plain alerts in message boxes, either run to the end or shown as a sheet on
 * a window. The builders record the added buttons in the order of their titles, and the clicked
 * button's position in that list decides the outcome: which recovery option is attempted, or which
 * index is returned. The modal functions answer with their return value, the sheet through its
 * callback.
 */
#include "ErrorAlert.h"

#include "SheetPresenter.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace appkit {

namespace {

// Builds the alert; `buttons` receives the buttons in the order of `titles`.
QMessageBox *makeAlert(QMessageBox::Icon icon, const QString &message, const QString &informativeText,
                       const QStringList &titles, QWidget *parent, QList<QAbstractButton *> &buttons)
{
    auto *alert = new QMessageBox(parent);
    alert->setIcon(icon);
    alert->setText(message);
    alert->setInformativeText(informativeText);
    // With no titles Qt supplies an OK button of its own; it is not in `buttons`, so clicking it
    // is looked up as -1.
    for (int index = 0; index < titles.size(); ++index) {
        // Roles decide Qt's button order; keep the given order so indices match the caller's.
        QPushButton *button = alert->addButton(titles.at(index), QMessageBox::ActionRole);
        buttons.append(button);
        if (index == 0)
            alert->setDefaultButton(button);
        // Matches this exact title only. Escape then counts as a click on that button: with
        // "Delete" and "Cancel" it gives index 1.
        if (titles.at(index) == u"Cancel")
            alert->setEscapeButton(button);
    }
    return alert;
}

// The error's alert; `buttons` receives the option buttons in the error's order.
QMessageBox *makeErrorAlert(const foundation::Error &error, QWidget *parent, QList<QAbstractButton *> &buttons)
{
    QString informative = error.localizedRecoverySuggestion();
    // The failure reason is shown only when there is no recovery suggestion.
    if (informative.isEmpty())
        informative = error.localizedFailureReason();
    QStringList titles = error.localizedRecoveryOptions();
    // This button stands for no recovery option, which is why recoverWithClickedButton() looks at
    // the error's options again.
    if (titles.isEmpty())
        titles = {QStringLiteral("OK")};
    return makeAlert(QMessageBox::Warning, error.localizedDescription(), informative, titles, parent, buttons);
}

bool recoverWithClickedButton(const foundation::Error &error, QMessageBox *alert,
                              const QList<QAbstractButton *> &buttons)
{
    // The index is -1 when no listed button was clicked. An error without options has its OK at
    // index 0, but there is nothing to attempt, so the answer is false in both cases.
    const int index = int(buttons.indexOf(alert->clickedButton()));
    if (index < 0 || error.localizedRecoveryOptions().isEmpty())
        return false;
    return error.attemptRecovery(index);
}

} // namespace

bool runErrorAlert(const foundation::Error &error)
{
    QList<QAbstractButton *> buttons;
    // Has no parent, so the unique_ptr is the sole owner; the box must outlive exec() because the
    // clicked button is read from it afterwards.
    std::unique_ptr<QMessageBox> alert(makeErrorAlert(error, nullptr, buttons));
    alert->setWindowModality(Qt::ApplicationModal);
    alert->exec();
    return recoverWithClickedButton(error, alert.get(), buttons);
}

int runAlert(AlertStyle style, const QString &message, const QString &informativeText, const QStringList &buttons)
{
    QList<QAbstractButton *> added;
    std::unique_ptr<QMessageBox> alert(
        makeAlert(style == AlertStyle::Critical ? QMessageBox::Critical : QMessageBox::Warning, message,
                  informativeText, buttons, nullptr, added));
    alert->setWindowModality(Qt::ApplicationModal);
    alert->exec();
    return int(added.indexOf(alert->clickedButton()));
}

void beginErrorSheet(const foundation::Error &error, QWidget *window, std::function<void(bool)> didPresent)
{
    QList<QAbstractButton *> buttons;
    QMessageBox *alert = makeErrorAlert(error, window, buttons);
    // The box frees itself on closing, as no owner is left here once the function returns. The
    // callback reads the clicked button through the plain pointer, so it has to run while the box
    // still exists; the error and the button list are captured by value.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    SheetPresenter::beginSheet(alert, window, [error, alert, buttons, didPresent = std::move(didPresent)](int) {
        const bool recovered = recoverWithClickedButton(error, alert, buttons);
        if (didPresent)
            didPresent(recovered);
    });
}

} // namespace appkit
