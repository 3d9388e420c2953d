#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QMimeData;
class TWManagedMediaCreationReason;
class TWScanPaneViewController;

// The scan pane's drop area: codes in dropped text or text files become new items looked up online, all in one
// undo step; codes the library already owns are skipped. Items and store links dropped here are not codes.
class TWDroppedBarcodeAcceptingView : public QWidget {
    Q_OBJECT
public:
    explicit TWDroppedBarcodeAcceptingView(QWidget *parent = nullptr);

    TWScanPaneViewController *scanPaneViewController() const;
    void setScanPaneViewController(TWScanPaneViewController *controller);

    // Whether anything dropped offers text to look for codes in (without reading it).
    bool acceptsDrop(const QMimeData *data) const;
    // True when at least one item was made.
    bool performDragOperation(const QMimeData *data);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    using StringHandler = std::function<void(const QString &text,
                                             const std::shared_ptr<TWManagedMediaCreationReason> &reason, bool *stop)>;
    // Calls `handler` for each dropped item that offers text or names a text file; only when `actuallyReadStrings`
    // is the text read and its reason made (else both are empty).
    void _enumerateStringsFromDraggingInfo(const QMimeData *data, bool actuallyReadStrings,
                                           const StringHandler &handler) const;

    QPointer<TWScanPaneViewController> m_scanPaneViewController;
};
