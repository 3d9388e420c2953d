#pragma once

#include "TWSourceListCellView.h"

class QDateTime;
class QToolButton;
class TWRecentChangeHighlighting;
class TWSourceListInlineButton;
class TWSourceListNameTextFieldCell;
class TWSourceListProgressIndicator;
class TWSourceListResizingImageView;

// The cell of an ordinary source's row: icon, name, count and a small area for a progress bar, a spinner or a
// warning button. While editing mode comes in, the count fades out, the icon moves 13 points inwards and the
// trailing space grows by the row's trailing controls, frame by frame. Owned by its row view; main thread only.
class TWSourceListTableCellView : public TWSourceListCellView {
    Q_OBJECT
public:
    explicit TWSourceListTableCellView(QWidget *parent = nullptr);
    ~TWSourceListTableCellView() override;

    TWSourceListResizingImageView *imageView() const { return m_imageView; }
    TWSourceListNameTextFieldCell *textField() const { return m_textField; }
    TWSourceListInlineButton *countButton() const { return m_countButton; }
    QWidget *progressAndWarningContainingView() const { return m_progressAndWarningContainingView; }
    TWSourceListProgressIndicator *determinateProgressIndicator() const { return m_determinateProgressIndicator; }
    TWSourceListProgressIndicator *indeterminateProgressIndicator() const { return m_indeterminateProgressIndicator; }
    QToolButton *warningButton() const { return m_warningButton; }

    // The current constants of the cell's layout, in points.
    double iconLeadingConstraint() const { return m_iconLeading; }
    double trailingConstraint() const { return m_trailing; }
    double progressAndWarningContainingViewLeadingSpaceLayoutConstraint() const { return m_containerLeading; }
    double progressAndWarningContainingViewWidthConstraint() const { return m_containerWidth; }

    void setEditingTransitionValue(double editingTransitionValue) override;
    void setRowSizeStyle(int rowSizeStyle) override;
    void setDarkBackground(bool dark) override;

    // Shows the warning, the spinner, the bar or nothing, from the source's error text and progress.
    void updateProgressAndWarningIndicator();

    // Lights the button up when the source's status text changed less than 1.5 s ago (all buttons that do so in one
    // turn of the event loop light up and fade together), else stops any fade of it at once.
    static void flashButtonIfNecessaryForSource(TWRecentChangeHighlighting *button, TWSourceViewController *source);
    // The same for a status text that changed at `changed`.
    static void flashButtonIfNecessaryForChangeDate(TWRecentChangeHighlighting *button, const QDateTime &changed);

protected:
    void objectValueDidChange() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateTexts();
    void layoutSubviews();
    double rowWidthOfTrailingControls() const;

    TWSourceListResizingImageView *m_imageView;
    TWSourceListNameTextFieldCell *m_textField;
    TWSourceListInlineButton *m_countButton;
    QWidget *m_progressAndWarningContainingView;
    TWSourceListProgressIndicator *m_determinateProgressIndicator;
    TWSourceListProgressIndicator *m_indeterminateProgressIndicator;
    QToolButton *m_warningButton;
    double m_iconLeading;
    double m_trailing;
    double m_containerLeading;
    double m_containerWidth;
};
