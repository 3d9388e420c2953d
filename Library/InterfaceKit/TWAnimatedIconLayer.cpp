/*
 * Loads numbered image files into a list of frames and plays them by the clock. The frame to draw
 * is computed from the time since construction, not counted up, so a late or missed timer skips
 * frames without slowing the cycle. A one-shot timer repaints at each frame boundary and arms the
 * next one; showing the widget starts this chain, and hiding or destroying it ends it.
 */
#include "TWAnimatedIconLayer.h"

#include "Bundle.h"
#include "TWFramePathComparison.h"
#include "TWImageHolder.h"
#include "Timer.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QPainter>

#include <algorithm>

using foundation::Timer;

std::unique_ptr<TWAnimatedIconLayer> TWAnimatedIconLayer::layerWithIconBaseName(const QString &baseName,
                                                                                double duration)
{
    if (baseName.isEmpty())
        return nullptr;
    QStringList names;
    const QString resources = foundation::Bundle::main().resourcePath();
    for (const QString &name : QDir(resources).entryList(QDir::Files))
        if (name.startsWith(baseName))
            names.append(name);
    if (names.isEmpty())
        return nullptr;
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return TW::compareFramePath(a, b) < 0; });
    const QString extension = QFileInfo(names.last()).suffix();

    QList<QImage> frames;
    QSize size;
    // The file count is just an upper bound for the numbers: with "a.png", "a-1.png" and "a-2.png"
    // it is 3, and the missing "a-3.png" is skipped below.
    for (qsizetype number = 1; number <= names.size(); ++number) {
        const QString fileName = QStringLiteral("%1-%2.%3").arg(baseName).arg(number).arg(extension);
        // The image holder names resources without their ".png"; a frame of another type is not found.
        const QString imageName = extension == QLatin1String("png") ? QFileInfo(fileName).completeBaseName()
                                                                     : fileName;
        const std::shared_ptr<TWImageHolder> holder = TWImageHolder::imageHolderForImageName(imageName);
        if (!holder || !holder->CGImage())
            continue;
        frames.append(holder->CGImage()->qImage());
        if (size.isEmpty() && !holder->imageSize().isEmpty())
            size = holder->imageSize().toSize();
    }
    // The constructor is private, so std::make_unique could not call it.
    auto layer = std::unique_ptr<TWAnimatedIconLayer>(new TWAnimatedIconLayer(std::move(frames), duration));
    layer->setGeometry(QRect(QPoint(0, 0), size));
    return layer;
}

TWAnimatedIconLayer::TWAnimatedIconLayer(QList<QImage> frames, double duration)
    : m_frames(std::move(frames)), m_duration(duration), m_start(Timer::now())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

TWAnimatedIconLayer::~TWAnimatedIconLayer()
{
    // The timer's callback holds a bare `this` and must not fire after destruction.
    if (m_nextFrame)
        m_nextFrame->invalidate();
}

// Zero means a still image: no frames, or a duration that is zero, negative or NaN. Otherwise the
// length is at least 1 ns, so that callers can divide by it.
std::chrono::nanoseconds TWAnimatedIconLayer::frameLength() const
{
    if (m_frames.isEmpty() || !(m_duration > 0))
        return std::chrono::nanoseconds(0);
    const double seconds = m_duration / double(m_frames.size());
    return std::max(std::chrono::nanoseconds(1),
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
}

qsizetype TWAnimatedIconLayer::currentFrameIndex() const
{
    const std::chrono::nanoseconds length = frameLength();
    if (length.count() == 0)
        return 0;
    const auto elapsed = std::max(std::chrono::nanoseconds(0), Timer::now() - m_start);
    // Four frames over 1 s last 250 ms each; after 1.3 s, 5 lengths have passed and 5 % 4 shows
    // frame 1.
    return qsizetype((elapsed / length) % m_frames.size());
}

void TWAnimatedIconLayer::scheduleNextFrame()
{
    if (m_nextFrame)
        m_nextFrame->invalidate();
    m_nextFrame.reset();
    const std::chrono::nanoseconds length = frameLength();
    if (length.count() == 0 || m_frames.size() < 2)
        return;
    const auto elapsed = std::max(std::chrono::nanoseconds(0), Timer::now() - m_start);
    // The next boundary is reckoned from the start, so delays do not add up: at 1.3 s with 250 ms
    // frames it is 6 * 250 ms = 1.5 s.
    const auto nextChange = m_start + (elapsed / length + 1) * length;
    m_nextFrame = Timer::scheduledTimer(
        std::chrono::time_point_cast<Timer::Clock::duration>(nextChange),
        [this] {
            update();
            scheduleNextFrame();
        },
        Timer::Modes::Common);
}

void TWAnimatedIconLayer::paintEvent(QPaintEvent *)
{
    if (m_frames.isEmpty())
        return;
    // currentFrameIndex() returns 0 even for an empty list, hence the check above.
    QImage frame = m_frames.at(currentFrameIndex());
    frame.setDevicePixelRatio(1.0); // drawn a point per pixel, like the layer's size
    QPainter painter(this);
    painter.drawImage(QPoint((width() - frame.width()) / 2, (height() - frame.height()) / 2), frame);
}

void TWAnimatedIconLayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The start time is kept while hidden, so the animation reappears where it would have been had
    // it kept playing.
    scheduleNextFrame();
}

void TWAnimatedIconLayer::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_nextFrame)
        m_nextFrame->invalidate();
    m_nextFrame.reset();
}
