#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QVariantAnimation;
class TWLibraryWindowDocument;

// The dark shield laid over a source's content while the source is being edited in its popover: showing it fades
// it in to 0.33, hiding it is immediate, and a click on it ends the editing. Starts hidden. Owned by the library
// window; the library document shows, hides and raises it. Main thread only.
class TWEditShieldView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double alphaValue READ alphaValue WRITE setAlphaValue)
public:
    explicit TWEditShieldView(QWidget *parent = nullptr);
    ~TWEditShieldView() override;

    // The library document, a QObject adopting TWLibraryWindowDocument; held weakly.
    QObject *libraryDocumentObject() const { return m_libraryDocument; }
    void setLibraryDocument(QObject *document) { m_libraryDocument = document; }
    TWLibraryWindowDocument *libraryDocument() const;

    double alphaValue() const { return m_alphaValue; }
    void setAlphaValue(double alpha);
    // The fade-in while it runs, else null.
    QVariantAnimation *showAnimation() const;

    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<QObject> m_libraryDocument;
    QPointer<QVariantAnimation> m_showAnimation;
    double m_alphaValue = 0;
};
