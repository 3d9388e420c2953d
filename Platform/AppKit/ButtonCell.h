#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>

namespace appkit {

// Sizes a control comes in; each draws its parts at the size's scale.
enum class ControlSize { Regular, Small, Mini };

// Where a button puts its image against its title (the values interface code stores).
enum class ImagePosition {
    NoImage = 0,
    ImageOnly = 1,
    ImageLeft = 2,
    ImageRight = 3,
    ImageBelow = 4,
    ImageAbove = 5,
    ImageOverlaps = 6
};

// A button drawn in overridable steps, for buttons that change one detail of the usual look: a bezel, then the
// interior (image and title). Its state is on when it is checked. An image, an alternate image shown while pressed
// or on (as highlightsBy / showsStateBy ask), a title, a control size and a bezel style kept as the raw value
// interface code sets. Main thread.
class ButtonCell : public QAbstractButton {
    Q_OBJECT
public:
    enum CellMask {
        NoCellMask = 0,
        ContentsCellMask = 1,
        PushInCellMask = 2,
        ChangeGrayCellMask = 4,
        ChangeBackgroundCellMask = 8
    };
    enum class BackgroundStyle { Normal, Emphasized, Raised, Lowered };

    explicit ButtonCell(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    virtual void setImage(const QImage &image);
    QImage alternateImage() const { return m_alternateImage; }
    virtual void setAlternateImage(const QImage &image);
    QString title() const { return text(); }
    virtual void setTitle(const QString &title);
    ImagePosition imagePosition() const { return m_imagePosition; }
    void setImagePosition(ImagePosition position);

    ControlSize controlSize() const { return m_controlSize; }
    void setControlSize(ControlSize size);
    int bezelStyle() const { return m_bezelStyle; }
    void setBezelStyle(int style);
    bool isBordered() const { return m_bordered; }
    void setBordered(bool bordered);
    int highlightsBy() const { return m_highlightsBy; }
    void setHighlightsBy(int mask) { m_highlightsBy = mask; }
    int showsStateBy() const { return m_showsStateBy; }
    void setShowsStateBy(int mask) { m_showsStateBy = mask; }
    BackgroundStyle backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(BackgroundStyle style) { m_backgroundStyle = style; }
    // 1 on, 0 off.
    int state() const { return isChecked() ? 1 : 0; }
    // Sends the action (clicked) when the left button goes down instead of when it is released.
    void setSendsActionOnMouseDown(bool sends) { m_sendsActionOnMouseDown = sends; }
    bool sendsActionOnMouseDown() const { return m_sendsActionOnMouseDown; }

    // The drawing steps, in the widget's coordinates. drawWithFrame draws the bezel when bordered, then the interior.
    virtual void drawWithFrame(QPainter &painter, const QRectF &frame);
    virtual void drawBezelWithFrame(QPainter &painter, const QRectF &frame);
    virtual void drawInteriorWithFrame(QPainter &painter, const QRectF &frame);
    // Draws the image at its own size, centred in the frame; dimmed when the button is disabled.
    virtual void drawImage(QPainter &painter, const QImage &image, const QRectF &frame);
    virtual void drawTitle(QPainter &painter, const QString &title, const QRectF &frame);

    // The image the interior shows now: the alternate one while pressed or on, where the masks ask for it.
    QImage displayedImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QImage m_image;
    QImage m_alternateImage;
    ImagePosition m_imagePosition = ImagePosition::ImageLeft;
    ControlSize m_controlSize = ControlSize::Regular;
    int m_bezelStyle = 1;
    bool m_bordered = true;
    int m_highlightsBy = PushInCellMask | ChangeGrayCellMask;
    int m_showsStateBy = NoCellMask;
    BackgroundStyle m_backgroundStyle = BackgroundStyle::Normal;
    bool m_sendsActionOnMouseDown = false;
};

} // namespace appkit
