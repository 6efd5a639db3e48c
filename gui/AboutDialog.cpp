#include "gui/AboutDialog.h"

#include "batch/StringTable.h"
#include "gui/ControlId.h"
#include "gui/Language.h"
#include "gui/LinkLabel.h"
#include "gui/Texts.h"

#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QUrl>

namespace trelvane::gui {

namespace {

constexpr int pictureWidth = 380;
constexpr int pictureHeight = 250;
constexpr int bandHeight = 128;
constexpr int accentHeight = 3;

// Picture 143, the About box's background: a night-blue band with soft light circles and a
// slide being pressed smaller, over a pale area that carries the texts.
QPixmap aboutBackground() {
    QPixmap picture(pictureWidth, pictureHeight);
    picture.fill(QColor(246, 247, 252));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    const int band = bandHeight;
    QLinearGradient sky(0, 0, pictureWidth, band);
    sky.setColorAt(0.0, QColor(24, 30, 82));
    sky.setColorAt(1.0, QColor(52, 92, 150));
    painter.fillRect(0, 0, pictureWidth, band, sky);

    painter.setPen(Qt::NoPen);
    const struct {
        int x, y, r, alpha;
    } circles[] = {{60, 30, 70, 40}, {300, 100, 90, 30}, {200, -10, 50, 35}, {350, 20, 30, 45}};
    for (const auto& c : circles) {
        QRadialGradient glow(c.x, c.y, c.r);
        glow.setColorAt(0.0, QColor(255, 255, 255, c.alpha));
        glow.setColorAt(1.0, QColor(255, 255, 255, 0));
        painter.setBrush(glow);
        painter.drawEllipse(QPoint(c.x, c.y), c.r, c.r);
    }

    // A slide with a picture on it, and the arrows that press it.
    const QRectF slide(150, 30, 80, 60);
    painter.setBrush(QColor(250, 250, 255));
    painter.setPen(QPen(QColor(200, 210, 235), 1.5));
    painter.drawRoundedRect(slide, 4, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 190, 70));
    painter.drawEllipse(QPointF(170, 48), 7, 7);
    QPainterPath hills;
    hills.moveTo(156, 84);
    hills.lineTo(180, 58);
    hills.lineTo(196, 74);
    hills.lineTo(206, 64);
    hills.lineTo(224, 84);
    hills.closeSubpath();
    painter.setBrush(QColor(70, 140, 110));
    painter.drawPath(hills);

    painter.setBrush(QColor(255, 255, 255, 200));
    for (int side : {-1, 1}) {
        const double tip = side < 0 ? slide.left() - 8 : slide.right() + 8;
        const double tail = tip + side * 26;
        QPainterPath arrow;
        arrow.moveTo(tip, slide.center().y());
        arrow.lineTo(tip + side * 12, slide.center().y() - 11);
        arrow.lineTo(tip + side * 12, slide.center().y() - 4);
        arrow.lineTo(tail, slide.center().y() - 4);
        arrow.lineTo(tail, slide.center().y() + 4);
        arrow.lineTo(tip + side * 12, slide.center().y() + 4);
        arrow.lineTo(tip + side * 12, slide.center().y() + 11);
        arrow.closeSubpath();
        painter.drawPath(arrow);
    }

    // A thin accent line between the band and the text area.
    QLinearGradient accent(0, 0, pictureWidth, 0);
    accent.setColorAt(0.0, QColor(255, 190, 70));
    accent.setColorAt(1.0, QColor(230, 110, 60));
    painter.fillRect(0, band, pictureWidth, accentHeight, accent);
    return picture;
}

} // namespace

QColor AboutDialog::linkColour() {
    return QColor(57, 58, 144);
}

AboutDialog::AboutDialog(trelvane::RegistryStore& store, QWidget* parent)
    : QDialog(parent), background_(aboutBackground()) {
    setProperty("templateId", 100);
    setWindowTitle(uiText(400));

    auto* product = new QLabel(uiText(149), this);
    setControlId(product, 1037, "productText");
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);

    // Both link colours are the same here: the About box does not show visits.
    LinkLabel::setLinkColours(linkColour(), linkColour());
    const QString target = Language(store).pageUrl(QStringLiteral("index.html"));
    link_ = new LinkLabel(QUrl(target).host(), this);
    setControlId(link_, 1039, "webLink");
    link_->setTarget(target);

    auto* extra = new QLabel(QString(), this);
    setControlId(extra, 1058, "extraText");

    auto* ok = new QPushButton(uiText(401), this);
    setControlId(ok, 1, "okButton");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The texts start on the pale area under the band.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(20, bandHeight + 15, 15, 14);
    layout->addWidget(product, 0, 0, 1, 2);
    layout->addWidget(link_, 1, 0, Qt::AlignLeft);
    layout->addWidget(extra, 2, 0, Qt::AlignTop);
    layout->addWidget(ok, 2, 1, Qt::AlignRight | Qt::AlignBottom);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(2, 1);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    resize(sizeHint().expandedTo(QSize(pictureWidth, pictureHeight)));
}

void AboutDialog::paintEvent(QPaintEvent*) {
    // The picture across the whole dialog, smoothly scaled: the band keeps its height (the texts
    // are laid out under it) and the pale area below fills the rest. The labels have no
    // background of their own, so it shows through them.
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int band = bandHeight + accentHeight;
    painter.drawPixmap(QRect(0, 0, width(), band), background_, QRect(0, 0, pictureWidth, band));
    painter.drawPixmap(QRect(0, band, width(), height() - band), background_,
                       QRect(0, band, pictureWidth, pictureHeight - band));
}

} // namespace trelvane::gui
