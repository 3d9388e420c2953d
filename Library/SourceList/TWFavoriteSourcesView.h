#pragma once

#include "KeyValueObject.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <memory>

class TWRootSource;
class TWSourceViewController;

// One favourite source in the window's title strip: clicking it shows the source. Its "title" (the source's),
// "state" (on while the source is shown) and "image" are observable. Owned by the favourites view.
class TWFavoriteSourceButton : public QToolButton, public foundation::KeyValueObject {
    Q_OBJECT
public:
    TWFavoriteSourceButton(TWSourceViewController *representedSource, QWidget *parent = nullptr);
    ~TWFavoriteSourceButton() override;

    TWSourceViewController *representedSource() const { return m_representedSource; }
    void setState(bool on);

    QVariant valueForKey(const QString &key) const override;

public slots:
    void performClick(QObject *sender = nullptr);

private:
    TWSourceViewController *m_representedSource;
    std::shared_ptr<foundation::ObservationToken> m_titleObservation;
};

// The favourite sources of the library as buttons, in source-list order ("sourceItemButtons", observable); the
// button of the source shown is on. Owned by the title-bar accessory; main thread only.
class TWFavoriteSourcesView : public QWidget, public foundation::KeyValueObject {
    Q_OBJECT
public:
    explicit TWFavoriteSourcesView(QWidget *parent = nullptr);
    ~TWFavoriteSourcesView() override;

    static QSet<QString> sourcePersistentIdentifiers();

    // Makes the buttons for the root's favourites and follows the source it shows.
    void setRootSource(TWRootSource *rootSource);
    const QList<TWFavoriteSourceButton *> &sourceItemButtons() const { return m_buttons; }

    QVariant valueForKey(const QString &key) const override;

private:
    void rebuild();
    void updateStates();

    TWRootSource *m_rootSource = nullptr;
    QList<TWFavoriteSourceButton *> m_buttons;
    std::shared_ptr<foundation::ObservationToken> m_displayObservation;
};
