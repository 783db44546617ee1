/*
 * Compares two prints and shows the result side by side. compare_prints() runs either the
 * neighbour matcher on the stored templates or the elastic matcher on the elastic templates. It
 * turns every matched pair into a ShownPair holding both indexes, both points in picture
 * coordinates and a description of each minutia. CComparePanel owns the latest Comparison, hands
 * CCompareView a pointer to it and fills the pair list and summary. Choosing a row selects that
 * pair in the view, which draws both prints scaled into their panes, marks paired minutiae and
 * joins each pair by a line.
 */
#include "shell/compare_view.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "elastic/calibration.h"
#include "elastic/elastic_matcher.h"
#include "match/match_pairs.h"
#include "match/match_score.h"
#include "workflow/elastic_result.h"
#include "workflow/overlay.h"

namespace ridgewise::shell {

namespace {

constexpr double kGap = 24.0;
constexpr double kMargin = 8.0;
constexpr double kCaption = 20.0;  // room for each print's name above it

const QColor kAnchorColour(235, 110, 0);
const QColor kGroupColour(0, 90, 220);
const QColor kSelectedColour(0, 0, 0);
const QColor kPairedMark(255, 0, 0);
// The same red as paired marks, at alpha 90.
const QColor kUnpairedMark(255, 0, 0, 90);

QString type_name(int type)
{
    // Type 1 is an ending; every other value is named a bifurcation.
    return type == 1 ? QObject::tr("ending") : QObject::tr("bifurcation");
}

QString kind_name(MinutiaKind kind)
{
    switch (kind) {
        case MinutiaKind::ending:
            return QObject::tr("ending");
        case MinutiaKind::bifurcation:
            return QObject::tr("bifurcation");
        case MinutiaKind::other:
            break;
    }
    // Also reached by any value the switch does not list.
    return QObject::tr("other");
}

// A template entry's place in its picture: the overlay's own geometry, where
// stored row y is drawn at height - y.
QPointF entry_point(const PrintSnapshot& print, int entry)
{
    const TemplateEntry& e = print.store.entries[static_cast<std::size_t>(entry)];
    return QPointF(e.x, print.height - e.y);
}

QString describe_entry(const PrintSnapshot& print, int entry)
{
    const TemplateEntry& e = print.store.entries[static_cast<std::size_t>(entry)];
    const QPointF p = entry_point(print, entry);
    return QObject::tr("#%1 at (%2, %3), direction %4, %5")
        .arg(entry)
        .arg(p.x())
        .arg(p.y())
        .arg(e.direction)
        .arg(type_name(e.type));
}

QString describe_elastic(const ElasticTemplate& t, int index)
{
    const ElasticMinutia& m = t.minutiae[static_cast<std::size_t>(index)];
    return QObject::tr("#%1 at (%2, %3), %4\u00b0, %5, quality %6")
        .arg(index)
        .arg(qRound(m.x))
        .arg(qRound(m.y))
        .arg(qRound(m.direction * 180.0 / 3.14159265358979))
        .arg(kind_name(m.kind))
        .arg(m.quality);
}

Comparison neighbour_comparison(Comparison comparison)
{
    const NeighbourMatch match = match_with_pairs(comparison.tested.store, comparison.enrolled.store);
    // Negative scores show as 0, and verification compares the clamped score.
    const int score = std::max(0, match.score);
    comparison.score = score;
    comparison.verified = score >= kVerificationThreshold;
    for (const ScoredPair& pair : match.pairs) {
        comparison.pairs.push_back(
            {pair.enrolled, pair.tested,
             pair.role == PairRole::anchor ? QObject::tr("anchor") : QObject::tr("group"),
             entry_point(comparison.enrolled, pair.enrolled), entry_point(comparison.tested, pair.tested),
             describe_entry(comparison.enrolled, pair.enrolled),
             describe_entry(comparison.tested, pair.tested)});
    }
    return comparison;
}

Comparison elastic_comparison(Comparison comparison, double threshold)
{
    const ElasticTemplate& enrolled = comparison.enrolled.elastic;
    const ElasticTemplate& tested = comparison.tested.elastic;
    // The tested print is the probe and the enrolled one the candidate.
    const ElasticResult result = elastic_match(tested, enrolled);
    comparison.score = result.score;
    // Only this matcher sets a false match rate; when it is present, comparison_summary shows it
    // and a decimal score.
    comparison.false_match_rate = elastic_fmr_of_score(result.score);
    comparison.verified = result.score >= threshold;
    for (const ElasticPair& pair : result.pairs) {
        const ElasticMinutia& e = enrolled.minutiae[static_cast<std::size_t>(pair.candidate)];
        const ElasticMinutia& t = tested.minutiae[static_cast<std::size_t>(pair.probe)];
        // Elastic coordinates are used as they are, without entry_point's flip; every pair gets
        // the role "paired", which the view draws in the group colour.
        comparison.pairs.push_back({pair.candidate, pair.probe, QObject::tr("paired"), QPointF(e.x, e.y),
                                    QPointF(t.x, t.y), describe_elastic(enrolled, pair.candidate),
                                    describe_elastic(tested, pair.probe)});
    }
    return comparison;
}

}  // namespace

Comparison compare_prints(const PrintSnapshot& enrolled, const PrintSnapshot& tested, MatcherKind matcher,
                          double elastic_threshold)
{
    Comparison comparison;
    comparison.enrolled = enrolled;
    comparison.tested = tested;
    comparison.matcher = matcher;
    // Both snapshots are copied into the result, so it keeps no tie to the caller's prints.
    return matcher == MatcherKind::elastic ? elastic_comparison(std::move(comparison), elastic_threshold)
                                           : neighbour_comparison(std::move(comparison));
}

QString comparison_summary(const Comparison& comparison)
{
    const std::string_view name = matcher_name(comparison.matcher);
    QString text = QObject::tr("%1, score %2 (%3 matcher), %4 pairs")
                       .arg(comparison.verified ? "VERIFIED" : "NOT VERIFIED")
                       .arg(comparison.score, 0, 'f', comparison.false_match_rate ? 1 : 0)
                       .arg(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())))
                       .arg(comparison.pairs.size());
    if (comparison.false_match_rate) {
        // The calibration vouches for nothing stronger than its top score.
        const bool capped = comparison.score >= kElasticMaxScore;
        text += (capped ? QObject::tr(", false match rate at most %1") : QObject::tr(", false match rate %1"))
                    .arg(QString::fromStdString(false_match_odds(*comparison.false_match_rate)));
    }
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
    // Not owned: the panel keeps the Comparison, and the pointer must stay valid while it is
    // shown.
    comparison_ = comparison;
    // A new comparison drops any selection, whose index belonged to the old pair list.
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
    // Each pane gets half the width less half the gap and a margin, with the caption strip above:
    // an 824 by 500 widget gives 392 by 464, and a 400 by 500 print scales by 0.928 to 371.2 by
    // 464, left edges at 18.4 and 434.4.
    const double pane_width = (width() - kGap) / 2.0 - kMargin;
    const double pane_height = height() - 2 * kMargin - kCaption;
    // An empty rectangle, for a missing size or a widget too small, makes paintEvent draw nothing.
    if (print.width <= 0 || print.height <= 0 || pane_width <= 0 || pane_height <= 0) return {};
    const double scale = std::min(pane_width / print.width, pane_height / print.height);
    const QSizeF size(print.width * scale, print.height * scale);
    const double left = pane == 0 ? kMargin + (pane_width - size.width()) / 2
                                  : width() / 2.0 + kGap / 2 + (pane_width - size.width()) / 2;
    return QRectF(QPointF(left, kMargin + kCaption + (pane_height - size.height()) / 2), size);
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
    // The binarized image is also used when no loaded image exists.
    const QImage& image = binarized_ || print.loaded.isNull() ? print.processed : print.loaded;
    painter.save();
    painter.translate(target.topLeft());
    // From here on drawing is in the print's own pixels, so the overlay marks need no scaling.
    painter.scale(target.width() / print.width, target.height() / print.height);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QPoint(0, 0), image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // Marks apply the same flip by the print's height as entry_point.
    const auto marks = overlay_marks(print.minutiae, print.height, 1.0f);
    // Paired minutiae stand out; the others stay visible but faint.
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const OverlayMark& mark = marks[i];
        // A mark beyond the paired list counts as unpaired.
        const bool is_paired = i < paired.size() && paired[i];
        painter.setPen(
            QPen(is_paired ? kPairedMark : kUnpairedMark, kOverlayPenWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(mark.stroke.x1, mark.stroke.y1, mark.stroke.x2, mark.stroke.y2);
        if (mark.circle) {
            const OverlayBox& box = *mark.circle;
            painter.drawEllipse(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top));
        }
    }
    // Back to widget coordinates for the captions and pair lines.
    painter.restore();
}

// Reads comparison_ unchecked, so it is called only while a comparison is set.
std::vector<bool> CCompareView::paired_minutiae(bool enrolled_side) const
{
    // Both matchers index their templates in the detector's list order.
    const PrintSnapshot& print = enrolled_side ? comparison_->enrolled : comparison_->tested;
    std::vector<bool> paired(print.minutiae.size());
    for (const ShownPair& pair : comparison_->pairs) {
        const auto index = static_cast<std::size_t>(enrolled_side ? pair.enrolled : pair.tested);
        // Indexes outside the print's minutiae are ignored.
        if (index < paired.size()) paired[index] = true;
    }
    return paired;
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
    draw_print(painter, comparison_->enrolled, left, paired_minutiae(true));
    draw_print(painter, comparison_->tested, right, paired_minutiae(false));
    const auto caption = [&](const QRectF& pane, const QString& role, const PrintSnapshot& print) {
        const QRectF line(pane.left(), pane.top() - kCaption, pane.width(), kCaption);
        const QString text = QString("%1: %2").arg(role, QFileInfo(print.path).fileName());
        painter.drawText(
            line, Qt::AlignLeft | Qt::AlignVCenter,
            painter.fontMetrics().elidedText(text, Qt::ElideMiddle, static_cast<int>(line.width())));
    };
    painter.setPen(palette().color(QPalette::Text));
    caption(left, tr("Enrolled"), comparison_->enrolled);
    caption(right, tr("Tested"), comparison_->tested);

    // Maps a point in print pixels into the widget through the pane's scale.
    auto place = [](const PrintSnapshot& print, const QRectF& target, QPointF p) {
        return QPointF(target.left() + p.x() * target.width() / print.width,
                       target.top() + p.y() * target.height() / print.height);
    };
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int count = static_cast<int>(comparison_->pairs.size());
    // The selected pair last, on top of the others.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            // Pass 0 draws every pair but the selected one; pass 1 draws only the selected one.
            if ((i == selected_) != (pass == 1)) continue;
            const ShownPair& pair = comparison_->pairs[static_cast<std::size_t>(i)];
            const QPointF from = place(comparison_->enrolled, left, pair.enrolled_point);
            const QPointF to = place(comparison_->tested, right, pair.tested_point);
            // Compares translated text, the same tr("anchor") the neighbour comparison stored;
            // elastic pairs never match it.
            const bool anchor = pair.role == tr("anchor");
            QColor colour = anchor ? kAnchorColour : kGroupColour;
            double pen = anchor ? 2.5 : 2.0;
            if (i == selected_) {
                colour = kSelectedColour;
                pen = 3.0;
            } else if (selected_ >= 0) {
                // While a pair is selected, the others fade to alpha 90.
                colour.setAlpha(90);
            }
            painter.setPen(QPen(colour, pen));
            painter.drawLine(from, to);
            painter.setBrush(colour);
            painter.drawEllipse(from, 3.0, 3.0);
            painter.drawEllipse(to, 3.0, 3.0);
            // The brush is cleared so that later pen-only drawing fills nothing.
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
    pairs_->setHeaderLabels({tr("Pair"), tr("Role"), tr("Enrolled minutia"), tr("Tested minutia")});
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

    // The checkbox drives the view's choice of image directly.
    connect(binarized_, &QCheckBox::toggled, view_, &CCompareView::set_binarized);
    connect(pairs_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Rows are added in pair order, so a row's top-level index is its pair index; no current
        // row clears the selection.
        view_->set_selected_pair(item ? pairs_->indexOfTopLevelItem(item) : -1);
    });
}

void CComparePanel::show_comparison(Comparison comparison)
{
    // The panel keeps the comparison, and the view gets a pointer to this copy.
    comparison_ = std::move(comparison);
    const Comparison& shown = *comparison_;
    view_->set_comparison(&shown);
    summary_->setText(comparison_summary(shown));
    pairs_->clear();
    for (std::size_t i = 0; i < shown.pairs.size(); ++i) {
        const ShownPair& pair = shown.pairs[i];
        auto* item = new QTreeWidgetItem(pairs_);
        // Numbered from 1 for display; the row's index stays the 0-based pair index.
        item->setText(0, QString::number(i + 1));
        item->setText(1, pair.role);
        item->setText(2, pair.enrolled_text);
        item->setText(3, pair.tested_text);
        // UserRole keeps the enrolled and tested minutia indexes on columns 0 and 1.
        item->setData(0, Qt::UserRole, pair.enrolled);
        item->setData(1, Qt::UserRole, pair.tested);
    }
}

}  // namespace ridgewise::shell
