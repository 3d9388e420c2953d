#pragma once

#include "TWSceneKitBookshelfScene.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSemaphore>

#include <atomic>

namespace foundation {
class ObservationToken;
}

// The scene's bindings and its tie to the user defaults, shared by the scene's source files.
struct TWSceneKitBookshelfScene::Private {
    struct Binding {
        foundation::KeyValueObject *object = nullptr;
        QString keyPath;
        std::shared_ptr<foundation::ObservationToken> token;
        // Set when the bound object is a QObject, so that its end unbinds.
        QPointer<QObject> guard;
        bool isBound() const { return object && (!guard.isNull() || !isQObject); }
        bool isQObject = false;
    };
    Binding selectionBinding;
    Binding woodBinding;
    // Connections to the user defaults and timers end with it.
    QObject context;
};

// What the cover loader's work shares with the scene; it outlives the scene while a work item runs.
struct TWSceneKitBookshelfScene::PreloaderState {
    std::weak_ptr<TWSceneKitBookshelfScene> scene;
    // One material is prepared at a time.
    QSemaphore semaphore{1};
    std::atomic<bool> cancelled{false};
};
