#include "shell/compare_view.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "match/match_score.h"
#include "workflow/overlay.h"

namespace ridgewise::shell {

namespace {

constexpr double kGap = 24.0;
constexpr double kMargin = 8.0;

const QColor kAnchorColour(235, 110, 0);
const QColor kGroupColour(0, 90, 220);
const QColor kSelectedColour(0, 0, 0);
const QColor kPairedMark(255, 0, 0);
const QColor kUnpairedMark(255, 0, 0, 90);

QString role_name(PairRole role)
{
    return role == PairRole::anchor ? QObject::tr("anchor") : QObject::tr("group");
}

QString describe_entry(const PrintSnapshot& print, int entry)
{
    if (entry < 0 || entry >= print.store.count) return {};
    const TemplateEntry& e = print.store.entries[static_cast<std::size_t>(entry)];
    const QPointF p = picture_point(print, entry);
    return QObject::tr("#%1 at (%2, %3), direction %4, %5")
        .arg(entry)
        .arg(p.x())
        .arg(p.y())
        .arg(e.direction)
        .arg(e.type == 1 ? QObject::tr("ending") : QObject::tr("bifurcation"));
}

}  // namespace

Comparison neighbour_comparison(const PrintSnapshot& enrolled, const PrintSnapshot& tested)
{
    Comparison comparison;
    comparison.enrolled = enrolled;
    comparison.tested = tested;
    comparison.matcher = "neighbour";
    NeighbourMatch match = match_with_pairs(tested.store, enrolled.store);
    const int score = std::max(0, match.score);
    comparison.score = score;
    comparison.verified = score >= kVerificationThreshold;
    comparison.pairs = std::move(match.pairs);
    return comparison;
}

QPointF picture_point(const PrintSnapshot& print, int entry)
{
    // The overlay's own geometry: stored row y is drawn at height - y.
    const TemplateEntry& e = print.store.entries[static_cast<std::size_t>(entry)];
    return QPointF(e.x, print.height - e.y);
}

QString comparison_summary(const Comparison& comparison)
{
    QString text = QObject::tr("%1, score %2 (%3 matcher), %4 pairs")
                       .arg(comparison.verified ? "VERIFIED" : "NOT VERIFIED")
                       .arg(comparison.score, 0, 'g', 4)
                       .arg(comparison.matcher)
                       .arg(comparison.pairs.size());
    if (comparison.false_match_rate)
        text += QObject::tr(", false match rate %1").arg(*comparison.false_match_rate, 0, 'g', 3);
    return text;
}

CCompareView::CCompareView(QWidget* parent) : QWidget(parent)
{
    setObjectName("compareView");
    setMinimumSize(200, 120);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void CCompareView::set_comparison(const Comparison* comparison)
{
    comparison_ = comparison;
    selected_ = -1;
    update();
}

void CCompareView::set_binarized(bool binarized)
{
    binarized_ = binarized;
    update();
}

void CCompareView::set_selected_pair(int pair)
{
    selected_ = pair;
    update();
}

QRectF CCompareView::pane_rect(int pane, const PrintSnapshot& print) const
{
    const double pane_width = (width() - kGap) / 2.0 - kMargin;
    const double pane_height = height() - 2 * kMargin;
    if (print.width <= 0 || print.height <= 0 || pane_width <= 0 || pane_height <= 0) return {};
    const double scale = std::min(pane_width / print.width, pane_height / print.height);
    const QSizeF size(print.width * scale, print.height * scale);
    const double left = pane == 0 ? kMargin + (pane_width - size.width()) / 2
                                  : width() / 2.0 + kGap / 2 + (pane_width - size.width()) / 2;
    return QRectF(QPointF(left, kMargin + (pane_height - size.height()) / 2), size);
}

QRectF CCompareView::enrolled_rect() const
{
    return comparison_ ? pane_rect(0, comparison_->enrolled) : QRectF();
}

QRectF CCompareView::tested_rect() const
{
    return comparison_ ? pane_rect(1, comparison_->tested) : QRectF();
}

void CCompareView::draw_print(QPainter& painter, const PrintSnapshot& print, const QRectF& target,
                              const std::vector<bool>& paired) const
{
    const QImage& image = binarized_ || print.loaded.isNull() ? print.processed : print.loaded;
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / print.width, target.height() / print.height);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QPoint(0, 0), image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const auto marks = overlay_marks(print.minutiae, print.height, 1.0f);
    // Paired minutiae stand out; the others stay visible but faint.
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const OverlayMark& mark = marks[i];
        const bool is_paired = i < paired.size() && paired[i];
        painter.setPen(
            QPen(is_paired ? kPairedMark : kUnpairedMark, kOverlayPenWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(mark.stroke.x1, mark.stroke.y1, mark.stroke.x2, mark.stroke.y2);
        if (mark.circle) {
            const OverlayBox& box = *mark.circle;
            painter.drawEllipse(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top));
        }
    }
    painter.restore();
}

void CCompareView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    if (!comparison_) {
        painter.drawText(rect(), Qt::AlignCenter, tr("Enroll a print, then Verify another to compare them."));
        return;
    }
    const QRectF left = enrolled_rect();
    const QRectF right = tested_rect();
    if (left.isEmpty() || right.isEmpty()) return;
    std::vector<bool> enrolled_paired(comparison_->enrolled.minutiae.size());
    std::vector<bool> tested_paired(comparison_->tested.minutiae.size());
    for (const ScoredPair& pair : comparison_->pairs) {
        if (static_cast<std::size_t>(pair.enrolled) < enrolled_paired.size())
            enrolled_paired[static_cast<std::size_t>(pair.enrolled)] = true;
        if (static_cast<std::size_t>(pair.tested) < tested_paired.size())
            tested_paired[static_cast<std::size_t>(pair.tested)] = true;
    }
    draw_print(painter, comparison_->enrolled, left, enrolled_paired);
    draw_print(painter, comparison_->tested, right, tested_paired);

    auto place = [](const PrintSnapshot& print, const QRectF& target, int entry) {
        const QPointF p = picture_point(print, entry);
        return QPointF(target.left() + p.x() * target.width() / print.width,
                       target.top() + p.y() * target.height() / print.height);
    };
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int count = static_cast<int>(comparison_->pairs.size());
    // The selected pair last, on top of the others.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            if ((i == selected_) != (pass == 1)) continue;
            const ScoredPair& pair = comparison_->pairs[static_cast<std::size_t>(i)];
            const QPointF from = place(comparison_->enrolled, left, pair.enrolled);
            const QPointF to = place(comparison_->tested, right, pair.tested);
            QColor colour = pair.role == PairRole::anchor ? kAnchorColour : kGroupColour;
            double pen = pair.role == PairRole::anchor ? 2.5 : 2.0;
            if (i == selected_) {
                colour = kSelectedColour;
                pen = 3.0;
            } else if (selected_ >= 0) {
                colour.setAlpha(90);
            }
            painter.setPen(QPen(colour, pen));
            painter.drawLine(from, to);
            painter.setBrush(colour);
            painter.drawEllipse(from, 3.0, 3.0);
            painter.drawEllipse(to, 3.0, 3.0);
            painter.setBrush(Qt::NoBrush);
        }
    }
}

CComparePanel::CComparePanel(QWidget* parent) : QWidget(parent)
{
    setObjectName("comparePanel");
    summary_ = new QLabel(tr("Nothing compared yet."), this);
    summary_->setObjectName("compareSummary");
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = summary_->font();
    bold.setBold(true);
    summary_->setFont(bold);
    binarized_ = new QCheckBox(tr("&Binarized images"), this);
    binarized_->setObjectName("compareBinarized");
    binarized_->setChecked(true);
    view_ = new CCompareView(this);
    pairs_ = new QTreeWidget(this);
    pairs_->setObjectName("comparePairs");
    pairs_->setRootIsDecorated(false);
    pairs_->setAlternatingRowColors(true);
    pairs_->setHeaderLabels({tr("Pair"), tr("Role"), tr("Enrolled minutia (x, y) direction, type"),
                             tr("Tested minutia (x, y) direction, type")});
    pairs_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(view_);
    splitter->addWidget(pairs_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);

    auto* top = new QHBoxLayout;
    top->addWidget(summary_, 1);
    top->addWidget(binarized_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);

    connect(binarized_, &QCheckBox::toggled, view_, &CCompareView::set_binarized);
    connect(pairs_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        view_->set_selected_pair(item ? pairs_->indexOfTopLevelItem(item) : -1);
    });
}

void CComparePanel::show_comparison(Comparison comparison)
{
    comparison_ = std::move(comparison);
    const Comparison& shown = *comparison_;
    view_->set_comparison(&shown);
    summary_->setText(comparison_summary(shown));
    pairs_->clear();
    for (std::size_t i = 0; i < shown.pairs.size(); ++i) {
        const ScoredPair& pair = shown.pairs[i];
        auto* item = new QTreeWidgetItem(pairs_);
        item->setText(0, QString::number(i + 1));
        item->setText(1, role_name(pair.role));
        item->setText(2, describe_entry(shown.enrolled, pair.enrolled));
        item->setText(3, describe_entry(shown.tested, pair.tested));
        item->setData(0, Qt::UserRole, pair.enrolled);
        item->setData(1, Qt::UserRole, pair.tested);
    }
}

}  // namespace ridgewise::shell
