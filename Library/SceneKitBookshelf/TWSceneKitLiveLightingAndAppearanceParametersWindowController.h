#pragma once

#include "UndoManager.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>
#include <vector>

class QWidget;
class TWSceneKitLiveLightingAndAppearanceParameters;
namespace foundation {
class ObservationToken;
}
namespace scenegraph {
class SceneView;
}

// A developer's window for tuning the look of a bookshelf by hand: one field per tuning value of its live
// parameters, every change undoable (one step per event, so a drag is one step) and shown at once, and the values
// saved to or opened from JSON files. It owns its parameters and its window. Main thread only.
class TWSceneKitLiveLightingAndAppearanceParametersWindowController : public QObject {
    Q_OBJECT
public:
    explicit TWSceneKitLiveLightingAndAppearanceParametersWindowController(QObject *parent = nullptr);
    ~TWSceneKitLiveLightingAndAppearanceParametersWindowController() override;

    const std::shared_ptr<TWSceneKitLiveLightingAndAppearanceParameters> &sceneKitAppearance() const
    {
        return m_sceneKitAppearance;
    }
    // Redrawn on every change; not owned.
    scenegraph::SceneView *sceneView() const;
    void setSceneView(scenegraph::SceneView *view);
    // The name the save panel proposes; the last file saved.
    QString defaultFilename() const { return m_defaultFilename; }
    void setDefaultFilename(const QString &name) { m_defaultFilename = name; }
    bool hasPushedUndoThisEvent() const { return m_hasPushedUndoThisEvent; }

    // Made on first use.
    QWidget *window();
    bool isWindowLoaded() const;
    void showWindow();
    foundation::UndoManager &undoManager() { return m_undoManager; }

    // Called by the parameters before each change: redraws and records the state before it for undo.
    void appearanceWillChange();
    // Saves the values as JSON through a save panel on the window. Raises foundation::Exception
    // ("NSGenericException") when a value cannot be written as JSON (not a finite number).
    void saveDocument();
    // Opens JSON values through an open panel on the window; a file that is not a JSON object is reported and
    // changes nothing.
    void openDocument();

private:
    void buildWindow();
    void writeData(const QByteArray &data, const QString &path);
    void readFile(const QString &path);

    std::shared_ptr<TWSceneKitLiveLightingAndAppearanceParameters> m_sceneKitAppearance;
    QPointer<scenegraph::SceneView> m_sceneView;
    QString m_defaultFilename;
    bool m_hasPushedUndoThisEvent = false;
    foundation::UndoManager m_undoManager;
    QPointer<QWidget> m_window;
    std::vector<std::shared_ptr<foundation::ObservationToken>> m_fieldObservers;
};
