#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QIcon;
class QLayout;
class QLineEdit;
class QObject;
class QTableView;
class QWidget;
class TWExporter;
class TWSelectedFieldExporter;

// The controls the exporter views share. Each control shows a user-defaults value and writes what the user chooses
// back at once; a change of the value from elsewhere shows in the control.
namespace TWExporterViewControls {

// Runs `changed` whenever the defaults value under `key` changes, while `context` lives.
void observeDefaultsKey(QObject *context, const QString &key, std::function<void()> changed);

// A pop-up whose item index is the integer under `key`; a value without an item shows `fallbackIndex`.
QComboBox *defaultsIndexPopUp(const QString &key, const QStringList &titles, const QString &accessibleName,
                              QWidget *parent, int fallbackIndex = -1);
// A pop-up whose chosen title is the string under `key`; a value without an item shows `fallbackTitle`.
QComboBox *defaultsTitlePopUp(const QString &key, const QStringList &titles, const QString &fallbackTitle,
                              const QString &accessibleName, QWidget *parent);
QCheckBox *defaultsCheckBox(const QString &key, const QString &title, QWidget *parent);
// Written when the user ends editing (Return or leaving the field).
QLineEdit *defaultsLineEdit(const QString &key, const QString &accessibleName, QWidget *parent);

// "Export:" and the choice of items, bound to "TWExportInputSource".
QLayout *inputSourceRow(QWidget *parent);
// The list-separator choice under the exporter's separator key.
QComboBox *separatorPopUp(const TWExporter &exporter, QWidget *parent);
// The offered fields, one check box per row, in the small font.
QTableView *fieldListTable(TWSelectedFieldExporter &exporter, QWidget *parent);
// Cancel and Export (the default button), sending cancel and exportAction to the exporter.
QLayout *buttonRow(TWExporter &exporter, QWidget *parent);
// The same for a format whose user ticks the fields: Export is enabled only while a field of the list is ticked, and
// a note beside the buttons says why it is not (a file of empty lines helps nobody).
QLayout *buttonRow(TWSelectedFieldExporter &exporter, QTableView *fieldList, QWidget *parent);

// The desktop's icon of the file type with the extension; a drawn page with the extension when it has none.
QIcon fileTypeIcon(const QString &extension);

} // namespace TWExporterViewControls
