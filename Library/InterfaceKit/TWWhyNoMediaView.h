#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Laid over a shelf that shows no items: a rounded, translucent panel with a bold message, an explanatory text and a
// column of action buttons. The buttons are copies of one template button; each runs a function that receives the
// view's delegate (held weakly: once the delegate is gone the buttons do nothing), so the owner adds and removes
// actions at run time. The buttons are stacked and centred, all as wide as the widest title but at least 132 points.
// Main thread only.
class TWWhyNoMediaView : public QWidget {
    Q_OBJECT
public:
    using ButtonAction = std::function<void(QObject *delegate)>;

    static constexpr int MinimumButtonWidth = 132;
    // Space above the first button (below the explanatory text), below the last one, and beside the column.
    static constexpr int ButtonColumnMargin = 24;
    static constexpr int StandardButtonSpacing = 8;

    explicit TWWhyNoMediaView(QWidget *parent = nullptr);
    ~TWWhyNoMediaView() override;

    QLabel *messageTextField() const;
    QLabel *informativeTextField() const;
    // The model of every action button; it is not shown itself. Change its look before adding buttons.
    QPushButton *templateButton() const { return m_templateButton.get(); }

    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }

    QString messageText() const;
    void setMessageText(const QString &text);
    // The explanatory text wraps at informativeTextPreferredMaxLayoutWidth; the field is as high as the wrapped
    // text, or 0 when there is none.
    QString informativeText() const;
    void setInformativeText(const QString &text);
    int informativeTextPreferredMaxLayoutWidth() const { return m_informativePreferredMaxLayoutWidth; }
    void setInformativeTextPreferredMaxLayoutWidth(int width);

    // Appends a button whose tag is its index; pressing it runs `action` with the delegate.
    void addButtonWithTitle(const QString &title, ButtonAction action);
    void removeAllButtons();
    // The action of every button: runs the action at the sender's tag with the delegate, when it still exists.
    void dispatchButtonAction(QObject *sender);
    // The action buttons in order; a button's "tag" property is its index.
    QList<QPushButton *> buttons() const { return m_buttons; }

    // The layout that places the buttons as last installed, or null when the buttons changed since (the update
    // follows by itself on the event loop; updateConstraintsIfNeeded does it now).
    QBoxLayout *buttonConstraints() const;
    void updateConstraintsIfNeeded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void awakeFromNib();
    void removeButtonConstraints();
    void setNeedsUpdateConstraints();
    void updateConstraints();
    QPushButton *copyOfTemplateButton();

    QPointer<QLabel> m_messageTextField;
    QPointer<QLabel> m_informativeTextField;
    std::unique_ptr<QPushButton> m_templateButton;
    QPointer<QObject> m_delegate;
    QList<QPushButton *> m_buttons;
    QList<ButtonAction> m_buttonActions;
    QPointer<QBoxLayout> m_buttonConstraints;
    std::optional<int> m_informativeTextHeightConstraint;
    int m_informativePreferredMaxLayoutWidth = 360;
    bool m_needsUpdateConstraints = false;
    QVBoxLayout *m_layout = nullptr;
};
